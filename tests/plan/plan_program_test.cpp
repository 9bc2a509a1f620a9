// patrev-plan as a user runs it: the report, the exit statuses, where messages go.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace {

using Outcome = ProgramOutcome;

std::string slurp(const std::string &file) {
    return readWholeFile(file);
}

std::string scratch(const std::string &name) {
    return scratchPath("patrev_plan", name);
}

Outcome runPlan(const std::vector<std::string> &arguments,
                const std::string &outFile = std::string()) {
    return runProgram(PATREV_PLAN, arguments, "patrev_plan", outFile);
}

const std::vector<std::string> labScreen{"--width-cm",    "40",  "--height-cm", "30",
                                         "--distance-cm", "100", "--refresh",   "60"};

std::vector<std::string> with(const std::vector<std::string> &more) {
    std::vector<std::string> all(labScreen);
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

TEST(PlanProgram, ReportShowsSettingsLinesAndWhatTheyAchieve) {
    const Outcome run = runPlan(with({"--protocol", "reversal-large"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(
        has(run.out,
            "\n  patrev --display-mode=switch --display-refresh=60 --stop-after=64 -- -pattern 1 "
            "-mode 0 "
            "-size 45 -period 30 -width 1024 -height 768\n"));
    EXPECT_TRUE(has(run.out,
                    "\n  size 45\n  period 30\n  mode 0\n  pattern 1\n  fixsize 8\n"
                    "  fixcolor 4\n  width 1024\n  draw\n"));
    EXPECT_TRUE(has(run.out, "60.43 arcmin"));
    EXPECT_TRUE(has(run.out, "+0.71 %"));
    EXPECT_TRUE(has(run.out, "22.62 deg"));
    EXPECT_TRUE(has(run.out, "2.000 /s"));
    EXPECT_TRUE(has(run.out, "All values are within the protocol's tolerances."));
    EXPECT_FALSE(has(run.out, "OUTSIDE"));
}

TEST(PlanProgram, ATooSmallFieldAndOblongPixelsAreMarkedInTheReport) {
    // 30 cm high at 114 cm: 14.99 deg; 1280x1024 on a 4:3 image.
    const Outcome run =
        runPlan({"--width-cm", "40", "--height-cm", "30", "--distance-cm", "114", "--refresh", "60",
                 "--resolution", "1280x1024", "--protocol", "onset-large"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "14.99 deg"));
    EXPECT_TRUE(has(run.out, "OUTSIDE\n"));
    EXPECT_TRUE(has(run.out, "1 value is OUTSIDE the protocol's tolerances"));
    EXPECT_TRUE(has(run.out, "Warning:  pixels are not square"));
}

TEST(PlanProgram, StatusesAndMessages) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char *message;
    } cases[] = {
        {{"--width-cm", "40", "--height-cm", "30", "--distance-cm", "0", "--refresh", "60",
          "--protocol", "reversal-large"},
         2,
         "patrev-plan: --distance-cm must be greater than 0, not 0 (see --help)\n"},
        {with({"--protocol", "reversal-large", "--protocol", "onset-large"}), 2,
         "patrev-plan: --protocol is given twice: give each option once (see --help)\n"},
        {with({"--protocol", "reversal-large", "--white-cd", "nan", "--black-cd", "1"}), 2,
         "patrev-plan: --white-cd wants a number, not \"nan\" (see --help)\n"},
        {with({"--protocol", "reversal-large", "--resolution", "1366x768"}), 2,
         "patrev-plan: --resolution 1366x768 is not one of patrev's resolutions"},
        {with({"--protocol"}), 2, "patrev-plan: --protocol needs a value (see --help)\n"},
        {with({"--protocol", "reversal-large", "--photodiode", "top-left,300"}), 2,
         "patrev-plan: --photodiode: the 300-pixel photodiode square does not fit"},
        // 0.25 deg on 1600 pixels over 40 cm at 2 cm: 0.09 mm, under half a pixel of 0.25 mm
        {{"--width-cm", "40", "--height-cm", "30", "--distance-cm", "2", "--refresh", "60",
          "--resolution", "1600x1200", "--protocol", "reversal-small", "--json"},
         3,
         "patrev-plan: a check of 15 arcmin is 0.35 pixels wide at this geometry; patrev's element "
         "size is at least 1 pixel (a longer viewing distance or a finer resolution would help)\n"},
        {{"--width-cm", "40", "--height-cm", "30", "--distance-cm", "100", "--display-refresh",
          "500", "--protocol", "onset-large"},
         3,
         "need 100 + 200 frames per cycle; patrev's period goes up to 250 frames\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome run = runPlan(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");  // nothing a script could take for a plan
        EXPECT_TRUE(has(run.err, c.message)) << run.err;
    }
}

TEST(PlanProgram, HelpNamesEveryOptionAndEndsWell) {
    const Outcome run = runPlan({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char *option : {"--width-cm W",
                               "--height-cm H",
                               "--distance-cm D",
                               "--resolution WxH|best",
                               "--display WxH",
                               "--display-refresh HZ",
                               "--refresh HZ",
                               "--white-cd L",
                               "--black-cd L",
                               "--blank-cd L",
                               "--photodiode CORNER[,SIZE]",
                               "--monitor FILE",
                               "--save-monitor FILE",
                               "--monitor-name NAME",
                               "--sheet FILE",
                               "--protocol NAME",
                               "reversal-large",
                               "reversal-small",
                               "onset-large",
                               "onset-small",
                               "--check-arcmin M",
                               "--check-deg D",
                               "--reversals R",
                               "--onset-ms A",
                               "--offset-ms B",
                               "--tolerance PCT",
                               "--json",
                               "--help"}) {
        EXPECT_TRUE(has(run.out, option)) << option;
    }
}

TEST(PlanProgram, AFullDeviceIsReportedNotIgnored) {
    const Outcome run = runPlan(with({"--protocol", "reversal-large"}), "/dev/full");
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, "patrev-plan: cannot write the plan\n");
}

// Standard output a pipe whose reader has gone (`patrev-plan ... | head -c 10` once head ended):
// the same failed write, not a death by SIGPIPE (status 141 in a shell).
TEST(PlanProgram, AClosedPipeIsReportedAsAFailedWrite) {
    const std::string err = scratch("stderr");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The read end is closed before the child exists: else its write may land in the pipe.
    close(fds[0]);
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever the test runner does
        std::string program = PATREV_PLAN;
        std::vector<std::string> copies = with({"--protocol", "reversal-large"});
        std::vector<char *> argv{program.data()};
        for (std::string &argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (dup2(fds[1], 1) < 0 || std::freopen(err.c_str(), "w", stderr) == nullptr) {
            _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    int wait = 0;
    waitpid(child, &wait, 0);
    EXPECT_TRUE(WIFEXITED(wait)) << "ended by signal " << WTERMSIG(wait);
    EXPECT_EQ(WIFEXITED(wait) ? WEXITSTATUS(wait) : -1, 4);
    EXPECT_EQ(slurp(err), "patrev-plan: cannot write the plan\n");
}

// The text shows, digit by digit, the side of the limit that the mark says.
TEST(PlanProgram, TheMarkMatchesThePrintedValue) {
    // 30 cm high at 113.94 cm: 14.99952 deg, which at two decimals would read 15.00.
    Outcome run = runPlan({"--width-cm", "40", "--height-cm", "30", "--distance-cm", "113.94",
                           "--display-refresh", "60", "--resolution", "1600x1200", "--protocol",
                           "reversal-large"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "14.9995 deg     at least 15 deg       -0.003 %   OUTSIDE\n"))
        << run.out;
    // 60 Hz / 3 frames = 20 per second against 18.1815: +10.0019 %, outside 10 %.
    run = runPlan({"--width-cm", "40", "--height-cm", "30", "--distance-cm", "100",
                   "--display-refresh", "60", "--check-arcmin", "60", "--reversals", "18.1815"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "+10.002 %  OUTSIDE\n")) << run.out;
    // 3 per second (20 frames at 60 Hz) against 2.929163: +2.41834 %, within a tolerance of
    // 2.4185 %, though +2.42 at two decimals would not be.
    run = runPlan({"--width-cm", "40", "--height-cm", "30", "--distance-cm", "100",
                   "--display-refresh", "60", "--check-arcmin", "60", "--reversals", "2.929163",
                   "--tolerance", "2.4185"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "+2.418 %   ok\n")) << run.out;
}

TEST(PlanProgram, TheSixteenByNinePanelAtSixtyAndAHundredAndTwentyHertz) {
    for (const char *hz : {"60", "120"}) {
        for (const char *protocol :
             {"reversal-large", "reversal-small", "onset-large", "onset-small"}) {
            SCOPED_TRACE(std::string(protocol) + " at " + hz);
            const Outcome run = runPlan(
                {"--display", "1920x1080", "--width-cm", "53", "--height-cm", "30", "--distance-cm",
                 "100", "--display-refresh", hz, "--resolution", "best", "--protocol", protocol});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(has(run.out, "All values are within the protocol's tolerances."));
            EXPECT_TRUE(has(run.out, std::string("  patrev --display-mode=native "
                                                 "--display-refresh=") +
                                         hz + " --stop-after=64 -- -pattern 1 -mode "));
            EXPECT_TRUE(has(run.out, "-width 1280 -height 1024\n"));
            EXPECT_TRUE(has(run.out, "within tolerance from "));
        }
    }
}

// A monitor saved by one run plans the same in the next; the sheet comes out of the same run.
TEST(PlanProgram, AMonitorFileAndASheetFromOneRun) {
    const std::string monitor = scratch("lab.monitor");
    const std::string sheet = scratch("sheet.md");
    std::remove(monitor.c_str());
    const std::vector<std::string> panel{
        "--display",         "1920x1080",    "--width-cm",    "53.2",
        "--height-cm",       "29.9",         "--distance-cm", "100",
        "--display-refresh", "59.951",       "--white-cd",    "181.5",
        "--black-cd",        "0.27",         "--blank-cd",    "89.9",
        "--monitor-name",    "Lab 2 | panel"};
    std::vector<std::string> first(panel);
    for (const char *more : {"--resolution", "best", "--protocol", "onset-small", "--save-monitor",
                             monitor.c_str(), "--sheet", sheet.c_str(), "--json"}) {
        first.push_back(more);
    }
    const Outcome saved = runPlan(first);
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string text = slurp(monitor);
    EXPECT_EQ(text.compare(0, 17, "patrev-monitor 2\n"), 0) << text;
    EXPECT_TRUE(has(text,
                    "\ndisplay 1920x1080\nwidth-cm 53.2\nheight-cm 29.9\n"
                    "display-refresh 59.951\ndistance-cm 100\nwhite-cd 181.5 "));
    EXPECT_FALSE(std::ifstream(monitor + ".patrev-plan-partial").good());

    const Outcome again = runPlan(
        {"--monitor", monitor, "--resolution", "best", "--protocol", "onset-small", "--json"});
    ASSERT_EQ(again.status, 0) << again.err;
    // All but the file named as the monitor's source.
    const auto withoutFile = [](std::string json) {
        const size_t at = json.find("\"file\": ");
        return json.substr(0, at) + json.substr(json.find('}', at));
    };
    EXPECT_EQ(withoutFile(again.out), withoutFile(saved.out));
    EXPECT_TRUE(has(again.out, "\"withinTolerance\": true"));

    const std::string md = slurp(sheet);
    for (const char *part :
         {"<!-- patrev-plan protocol sheet, version 2 -->\n", "# VEP stimulus: onset-small\n",
          "## Stimulus and monitor\n", "| Monitor | Lab 2 \\| panel |",
          "| Display | 1920x1080 native, 53.2 × 29.9 cm visible, 59.951 Hz |",
          "```sh\npatrev --display-mode=native --display-refresh=59.951 --stop-after=64 -- "
          "-pattern 1 -mode 1 ",
          "## Achieved\n", "| blank phase luminance | 89.90 cd/m2 | 90.89 cd/m2 +-5%* |",
          "## Luminance\n", "Michelson contrast", "## Time to light\n",
          "## Deviations from the protocol\n", "- Within tolerance: check width, horizontal"}) {
        EXPECT_TRUE(has(md, part)) << part << "\n" << md;
    }
    // A sheet already there is replaced whole.
    const Outcome replaced = runPlan({"--monitor", monitor, "--resolution", "best", "--protocol",
                                      "reversal-large", "--sheet", sheet});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_TRUE(has(slurp(sheet), "# VEP stimulus: reversal-large\n"));
    std::remove(monitor.c_str());
    std::remove(sheet.c_str());
}

TEST(PlanProgram, FilesThatCannotBeReadOrWritten) {
    const std::string newer = scratch("newer.monitor");
    {
        std::ofstream out(newer);
        out << "patrev-monitor 3\nwidth-cm 53\n";
    }
    Outcome run = runPlan({"--monitor", newer, "--protocol", "reversal-large"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "patrev-plan: monitor file " + newer +
                           ", line 1: version 3 is newer than this patrev-plan reads (2) (see "
                           "--help)\n");
    std::remove(newer.c_str());

    run = runPlan(with({"--protocol", "reversal-large", "--sheet", "/nonexistent/sheet.md"}));
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(has(run.err, "patrev-plan: cannot write the sheet /nonexistent/sheet.md: "))
        << run.err;
}

// Only a regular file is the planner's to replace: whatever else the path names stays as it
// was, and the run stops before it writes anything.
TEST(PlanProgram, OutputsReplaceOnlyARegularFile) {
    const std::string fifo = scratch("fifo");
    const std::string folder = scratch("folder");
    const std::string kept = scratch("kept");
    const std::string link = scratch("link");
    const std::string monitor = scratch("monitor");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    { std::ofstream(kept) << "someone else's\n"; }
    ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
    struct Case {
        const char *option;
        std::string target;
        const char *why;
    };
    std::vector<Case> cases = {{"--save-monitor", fifo, "it is a FIFO"},
                               {"--sheet", fifo, "it is a FIFO"},
                               {"--sheet", folder, "it is a directory"},
                               {"--save-monitor", link, "it is a symbolic link"},
                               {"--sheet", link, "it is a symbolic link"},
                               {"--sheet-pdf", fifo, "it is a FIFO"}};
    // a node of the null device of the test's own, never one in /dev (root only)
    const std::string device = scratch("device");
    const bool deviceMade = mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (deviceMade) {
        cases.push_back({"--save-monitor", device, "it is a device"});
        cases.push_back({"--sheet", device, "it is a device"});
    }
    for (const Case &c : cases) {
        // the other output to a new name, which is not written either
        const bool sheet = std::string(c.option) != "--save-monitor";
        const Outcome run =
            runPlan(with({"--protocol", "reversal-large", sheet ? "--save-monitor" : "--sheet",
                          monitor, c.option, c.target}));
        EXPECT_EQ(run.status, 2) << c.option << " " << c.target;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(has(run.err, c.target + " is not replaced: " + c.why)) << run.err;
        EXPECT_NE(access(monitor.c_str(), F_OK), 0) << c.option << " " << c.target;
    }
    struct stat status;
    ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(slurp(kept), "someone else's\n");
    if (deviceMade) {
        ASSERT_EQ(lstat(device.c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
        std::remove(device.c_str());
    }
    // a regular file, and a new name, are the planner's
    const Outcome made =
        runPlan(with({"--protocol", "reversal-large", "--save-monitor", monitor, "--sheet", kept}));
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(has(slurp(kept), "# VEP stimulus: reversal-large\n"));
    EXPECT_EQ(slurp(monitor).rfind("patrev-monitor ", 0), 0u);
    for (const std::string &path : {fifo, kept, link, monitor}) {
        std::remove(path.c_str());
    }
    rmdir(folder.c_str());
}

}  // namespace

namespace {

// Runs of blanks and line ends as one blank: text as wrapped or set in columns, read as words.
std::string words(const std::string &text) {
    std::string out;
    for (char c : text) {
        c = c == '\n' ? ' ' : c;
        if (c != ' ' || out.empty() || out.back() != ' ') {
            out += c;
        }
    }
    return out;
}

// A program's standard output, and its status.
std::string outputOf(const std::string &command, int &status) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        out.append(chunk, got);
    }
    status = pclose(pipe);
    return out;
}

const char StationMonitor[] =
    "patrev-monitor 2\nname Lab 2 panel\ndisplay 1920x1080\nwidth-cm 53\nheight-cm 30\n"
    "display-refresh 60\ndistance-cm 100\nwhite-cd 250 2026-12-30\nblack-cd 60 2026-12-30\n"
    "trigger-serial /dev/ttyACM0,115200\ntrigger-codes 1,2,10\nserial /dev/ttyS0\n"
    "realtime yes\nreport-folder /srv/vep/reports\nrecord-folder /srv/vep/records\n";

}  // namespace

// The station's line is the whole line to run: its outputs and codes, COM1, the scheduling, the
// label quoted for the shell, the standard's stop, and files named from the label.
TEST(PlanStation, ThePrintedLineCarriesTheStationAndTheRun) {
    const std::string monitor = scratch("station.monitor");
    std::ofstream(monitor) << StationMonitor;
    const Outcome run = runPlan({"--monitor", monitor, "--resolution", "best", "--protocol",
                                 "reversal-large", "--label", "Jörg's OD"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *part :
         {" --trigger-serial=/dev/ttyACM0,115200 --serial=/dev/ttyS0 --trigger-codes=1,2,10 "
          "--realtime '--label=Jörg'\\''s OD' --stop-after=64 "
          "'--report=/srv/vep/reports/Jörg_s_OD-",
          ".report.json' '--record=/srv/vep/records/Jörg_s_OD-", ".record' -- -pattern 1 "}) {
        EXPECT_TRUE(has(run.out, part)) << part << "\n" << run.out;
    }
    EXPECT_FALSE(has(run.out, "sends no triggers")) << run.out;
    // the measuring lines are the display's only
    const Outcome bare = runPlan({"--monitor", monitor, "--protocol", "onset-large", "--resolution",
                                  "best", "--stop-after", "none"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_FALSE(has(bare.out, "--stop-after")) << bare.out;
    EXPECT_TRUE(has(words(bare.out),
                    "`patrev --display-mode=native --display-refresh=60 -- -pattern 1 "
                    "-mode 1 -size "))
        << bare.out;
    // a station without a trigger output is told
    const Outcome none = runPlan(with({"--protocol", "reversal-large"}));
    EXPECT_TRUE(has(none.out, "(This line sends no triggers: the station names no trigger output."))
        << none.out;
}

// The PDF sheet: one page with the plan's values and marks, the millimetres, the disc, the
// station and its codes, the calibration, every deviation with the blank phase, and the lines to
// sign; rendered as a page by another program.
TEST(PlanStation, APdfSheetOfOnePageCarriesWhatTheClinicFiles) {
    const std::string monitor = scratch("pdf.monitor");
    const std::string pdf = scratch("sheet.pdf");
    std::ofstream(monitor) << StationMonitor;
    std::remove(pdf.c_str());
    const Outcome run =
        runPlan({"--monitor", monitor, "--resolution", "best", "--protocol", "onset-small",
                 "--label", "Ελένη Π., OD", "--photodiode", "bottom-left", "--sheet-pdf", pdf});
    ASSERT_EQ(run.status, 0) << run.err;
    int status = -1;
    const std::string info = words(outputOf("pdfinfo '" + pdf + "'", status));
    ASSERT_EQ(status, 0) << "pdfinfo (poppler-utils) cannot read the sheet";
    EXPECT_TRUE(has(info, "Pages: 1 ")) << info;
    EXPECT_TRUE(has(info, "Page size: 595.276 x 841.89 pts (A4)")) << info;
    // pdftotext sets table cells apart by blanks
    const std::string text = words(outputOf("pdftotext -layout '" + pdf + "' -", status));
    ASSERT_EQ(status, 0);
    for (const char *part :
         {"VEP stimulus: onset-small", "Protocol sheet, version 2", "Run Ελένη Π., OD",
          "Check 16 pixels, 4.4 × 4.4 mm on the screen (15.18 × 15.28 arcmin at 100 cm)",
          "Field 353 × 284 mm (20.04 × 16.19°)",
          "Fixation disc radius 10 pixels, 5.5 mm across, magenta",
          "Trigger output serial trigger interface /dev/ttyACM0,115200",
          "code 1 as phase 1 begins, 2 as phase 0 begins, then 0 after 10 ms",
          "Photodiode bottom-left, 64 pixels", "white 250 cd/m2 (measured 2026-12-30)",
          "Michelson contrast 61.29 % at least 80 % -23.39 % OUTSIDE",
          "mean luminance 155.00 cd/m2 at least 40 cd/m2 ok",
          "The blank phase's luminance was not measured", "Operator", "Date", "Signature"}) {
        EXPECT_TRUE(has(text, part)) << part << "\n" << text;
    }
    const std::string png = scratch("sheet");
    outputOf("pdftoppm -r 30 -png -singlefile '" + pdf + "' '" + png + "'", status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(slurp(png + ".png").compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    std::remove((png + ".png").c_str());
    // a sheet that cannot be written is the status of a failed write
    const Outcome failed = runPlan(
        with({"--protocol", "reversal-large", "--sheet-pdf", "/nonexistent/dir/sheet.pdf"}));
    EXPECT_EQ(failed.status, 4);
    EXPECT_TRUE(has(failed.err, "cannot write the PDF sheet /nonexistent/dir/sheet.pdf"))
        << failed.err;
}
