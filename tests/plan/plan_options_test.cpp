// The planner's options: what is accepted, and a clear message for every bad input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>

#include <string>
#include <vector>

#include "tools/plan.h"

namespace {

const std::vector<std::string> geometry{"--width-cm",    "40",  "--height-cm", "30",
                                        "--distance-cm", "100", "--refresh",   "60"};

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string> &more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// The geometry and a protocol, with one option's value in place of the geometry's or added.
std::vector<std::string> replaced(const std::string &option, const std::string &value) {
    std::vector<std::string> arguments = with(geometry, {"--protocol", "reversal-large"});
    for (size_t i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == option) {
            arguments[i + 1] = value;
            return arguments;
        }
    }
    return with(arguments, {option, value});
}

TEST(PlanOptions, ProtocolsCustomValuesAndBothSpellings) {
    PlanInput input;
    std::string error;
    ASSERT_EQ(parsePlanOptions(with(geometry, {"--protocol", "onset-small", "--resolution",
                                               "1280x1024", "--json"}),
                               input, error),
              PlanParse::Ok)
        << error;
    EXPECT_EQ(input.target.kind, PlanKind::Onset);
    EXPECT_EQ(input.target.checkArcmin, 15.0);
    EXPECT_EQ(input.target.onsetMs, 200.0);
    EXPECT_EQ(input.target.offsetMs, 400.0);
    EXPECT_EQ(input.resolutionWidth, 1280);
    EXPECT_EQ(input.resolutionHeight, 1024);
    EXPECT_TRUE(input.json);
    EXPECT_EQ(input.distanceCm, 100.0);

    input = PlanInput();
    ASSERT_EQ(
        parsePlanOptions({"--width-cm=39.5", "--height-cm=29.6", "--distance-cm=57",
                          "--refresh=59.94", "--check-deg=0.5", "--reversals=1.5", "--tolerance=5"},
                         input, error),
        PlanParse::Ok)
        << error;
    EXPECT_EQ(input.target.name, "custom");
    EXPECT_EQ(input.target.kind, PlanKind::Reversal);
    EXPECT_EQ(input.target.checkArcmin, 30.0);
    EXPECT_EQ(input.target.reversalsPerSecond, 1.5);
    EXPECT_EQ(input.refreshHz, 59.94);
    EXPECT_EQ(input.widthCm, 39.5);
    EXPECT_EQ(input.tolerancePercent, 5.0);
    EXPECT_EQ(input.resolutionWidth, 1024);  // patrev's default
    EXPECT_FALSE(input.json);

    input = PlanInput();
    ASSERT_EQ(parsePlanOptions(with(geometry, {"--check-arcmin", "30", "--onset-ms", "100",
                                               "--offset-ms", "500"}),
                               input, error),
              PlanParse::Ok)
        << error;
    EXPECT_EQ(input.target.kind, PlanKind::Onset);
    EXPECT_EQ(input.target.onsetMs, 100.0);
    EXPECT_EQ(input.target.offsetMs, 500.0);

    EXPECT_EQ(parsePlanOptions({"--help"}, input, error), PlanParse::Help);
    EXPECT_EQ(parsePlanOptions({"--version"}, input, error), PlanParse::Version);
    EXPECT_EQ(parsePlanOptions({"--version=2"}, input, error), PlanParse::Error);
}

TEST(PlanOptions, EveryBadInputIsNamed) {
    const struct {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{"--width-cm", "40", "--height-cm", "30", "--distance-cm"}, "--distance-cm needs a value"},
        {with(geometry, {"--protocol"}), "--protocol needs a value"},
        {replaced("--distance-cm", "abc"), "--distance-cm wants a number, not \"abc\""},
        {replaced("--refresh", "60Hz"), "--refresh wants a number, not \"60Hz\""},
        {replaced("--width-cm", "nan"), "--width-cm wants a number, not \"nan\""},
        {replaced("--width-cm", "0x28"), "--width-cm wants a number, not \"0x28\""},
        {replaced("--width-cm", ""), "--width-cm wants a number, not \"\""},
        {replaced("--distance-cm", "0"), "--distance-cm must be greater than 0, not 0"},
        {replaced("--height-cm", "-30"), "--height-cm must be greater than 0, not -30"},
        {replaced("--refresh", "0"), "--refresh must be greater than 0"},
        {with(geometry, {"--protocol", "reversal-large", "--resolution", "1000x700"}),
         "--resolution 1000x700 is not one of patrev's resolutions: 640x480, 800x600"},
        {with(geometry, {"--protocol", "reversal-large", "--resolution", "1024x600"}),
         "--resolution 1024x600 is not one of"},
        {with(geometry, {"--protocol", "reversal-large", "--resolution", "1024"}),
         "--resolution 1024 is not one of"},
        {with(geometry, {"--protocol", "reversal-large", "--resolution", "1024.5x768"}),
         "--resolution 1024.5x768 is not one of"},
        {with(geometry, {"--protocol", "reversal-large", "--resolution", "1e300x768"}),
         "--resolution 1e300x768 is not one of"},
        {with(geometry, {"--protocol", "reversal"}),
         "unknown protocol \"reversal\" (want reversal-large, reversal-small, onset-large, "
         "onset-small, flash)"},
        {{"--height-cm", "30", "--distance-cm", "100", "--refresh", "60", "--protocol",
          "reversal-large"},
         "--width-cm is missing"},
        {{"--width-cm", "40", "--height-cm", "30", "--distance-cm", "100", "--protocol",
          "reversal-large"},
         "--display-refresh is missing"},
        {geometry, "--protocol is missing"},
        {with(geometry, {"--protocol", "reversal-large", "--check-arcmin", "30"}),
         "give --protocol or custom values"},
        {with(geometry, {"--reversals", "2"}), "a custom protocol needs --check-arcmin"},
        {with(geometry, {"--check-arcmin", "60"}), "needs either --reversals, or --onset-ms"},
        {with(geometry, {"--check-arcmin", "60", "--reversals", "2", "--onset-ms", "200",
                         "--offset-ms", "400"}),
         "needs either --reversals, or --onset-ms"},
        {with(geometry, {"--check-arcmin", "60", "--onset-ms", "200"}),
         "--onset-ms needs --offset-ms"},
        {with(geometry, {"--check-arcmin", "60", "--offset-ms", "400"}),
         "--offset-ms needs --onset-ms"},
        {with(geometry, {"--check-deg", "180", "--reversals", "2"}),
         "--check-deg 180 is not below 180 degrees"},
        {with(geometry, {"--check-arcmin", "0", "--reversals", "2"}),
         "--check-arcmin must be greater than 0"},
        {with(geometry, {"--check-arcmin", "60", "--reversals", "-2"}),
         "--reversals must be greater than 0"},
        {with(geometry, {"--protocol", "reversal-large", "--tolerance", "-1"}),
         "--tolerance wants a percentage from 0 to 1000, not \"-1\""},
        {with(geometry, {"--protocol", "reversal-large", "--distance"}),
         "unknown option \"--distance\""},
        {with(geometry, {"--protocol", "reversal-large", "100"}), "unexpected argument \"100\""},
        {with(geometry, {"--protocol", "reversal-large", "--json=yes"}), "--json takes no value"},
    };
    for (const auto &c : cases) {
        std::string joined;
        for (const std::string &argument : c.arguments) {
            joined += argument + " ";
        }
        SCOPED_TRACE(joined);
        PlanInput input;
        std::string error;
        EXPECT_EQ(parsePlanOptions(c.arguments, input, error), PlanParse::Error);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

std::string joined(const std::vector<std::string> &arguments) {
    std::string text;
    for (const std::string &argument : arguments) {
        text += argument + " ";
    }
    return text;
}

void expectRefused(const std::vector<std::string> &arguments, const std::string &message) {
    SCOPED_TRACE(joined(arguments));
    PlanInput input;
    std::string error;
    EXPECT_EQ(parsePlanOptions(arguments, input, error), PlanParse::Error);
    EXPECT_NE(error.find(message), std::string::npos) << error;
}

TEST(PlanOptions, PanelsLuminanceAndThePhotodiode) {
    PlanInput input;
    input.today = "2026-12-25";
    std::string error;
    ASSERT_EQ(parsePlanOptions({"--width-cm",
                                "53",
                                "--height-cm",
                                "30",
                                "--distance-cm",
                                "100",
                                "--display-refresh=119.88",
                                "--display",
                                "1920x1080",
                                "--resolution",
                                "best",
                                "--protocol",
                                "onset-large",
                                "--white-cd",
                                "180",
                                "--black-cd",
                                "0",
                                "--blank-cd",
                                "90",
                                "--photodiode",
                                "bottom-right,48",
                                "--monitor-name",
                                "Lab 2 panel"},
                               input, error),
              PlanParse::Ok)
        << error;
    EXPECT_EQ(input.displayWidth, 1920);
    EXPECT_EQ(input.displayHeight, 1080);
    EXPECT_TRUE(input.resolutionBest);
    EXPECT_EQ(input.refreshHz, 119.88);
    EXPECT_EQ(input.white.cd, 180.0);
    EXPECT_EQ(input.white.date, "2026-12-25");
    EXPECT_TRUE(input.black.given);
    EXPECT_EQ(input.black.cd, 0.0);  // a black that the photometer reads as nothing
    EXPECT_EQ(input.blank.cd, 90.0);
    EXPECT_EQ(input.photodiode.corner, "bottom-right");
    EXPECT_EQ(input.photodiode.size, 48);
    EXPECT_TRUE(input.photodiode.sizeGiven);
    EXPECT_EQ(input.monitorName, "Lab 2 panel");

    input = PlanInput();
    ASSERT_EQ(parsePlanOptions(
                  with(geometry, {"--protocol", "reversal-small", "--photodiode", "top-left"}),
                  input, error),
              PlanParse::Ok)
        << error;
    EXPECT_EQ(input.photodiode.size, PlanDefaultPhotodiodeSize);
    EXPECT_FALSE(input.photodiode.sizeGiven);
    EXPECT_EQ(input.refreshHz, 60.0);  // --refresh, the old spelling
}

TEST(PlanOptions, NoNumberTakesNanOrAnInfinity) {
    const char *const numbers[] = {"--width-cm", "--height-cm",       "--distance-cm",
                                   "--refresh",  "--display-refresh", "--tolerance",
                                   "--white-cd", "--black-cd",        "--blank-cd"};
    for (const char *option : numbers) {
        for (const char *value :
             {"nan", "NaN", "-nan", "inf", "-inf", "infinity", "1e999", "-1e999"}) {
            std::vector<std::string> arguments = replaced(option, value);
            if (std::string(option) == "--display-refresh") {
                arguments.erase(arguments.begin() + 6, arguments.begin() + 8);  // --refresh 60
            }
            expectRefused(arguments, option);
        }
    }
    for (const char *custom : {"--check-arcmin", "--check-deg", "--reversals"}) {
        for (const char *value : {"nan", "inf", "1e999"}) {
            std::vector<std::string> arguments = with(geometry, {custom, value});
            if (std::string(custom) != "--reversals") {
                arguments = with(arguments, {"--reversals", "2"});
            } else {
                arguments = with(arguments, {"--check-arcmin", "60"});
            }
            expectRefused(arguments, std::string(custom) + " wants a number");
        }
    }
    for (const char *onset : {"--onset-ms", "--offset-ms"}) {
        expectRefused(with(geometry, {"--check-arcmin", "60", "--onset-ms", "200", "--offset-ms",
                                      "400", onset, "nan"}),
                      std::string(onset) + " is given twice");
        std::vector<std::string> arguments = with(geometry, {"--check-arcmin", "60", onset, "inf"});
        arguments = with(
            arguments, {std::string(onset) == "--onset-ms" ? "--offset-ms" : "--onset-ms", "400"});
        expectRefused(arguments, std::string(onset) + " wants a number, not \"inf\"");
    }
}

TEST(PlanOptions, EveryNewOptionRefusesBadInput) {
    const struct {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {replaced("--display", "1920"), "--display wants the display's native pixels as WxH"},
        {replaced("--display", "1920x1080x2"), "--display wants"},
        {replaced("--display", "0x1080"), "--display wants"},
        {replaced("--display", "-1920x1080"), "--display wants"},
        {replaced("--display", "1920.5x1080"), "--display wants"},
        {replaced("--display", "99999x1080"), "--display wants"},
        {replaced("--resolution", "1920x1080"),
         "--resolution 1920x1080 is not one of patrev's resolutions: 640x480, 800x600, 1024x768, "
         "1152x864, 1280x1024, 1600x1200; for a flat panel, give its native pixels as --display "
         "WxH"},
        {replaced("--resolution", "best"), "--resolution best needs --display WxH"},
        {with(replaced("--display", "1920x1080"), {"--resolution", "1600x1200"}),
         "--resolution 1600x1200 does not fit 1:1 on the 1920x1080 display; these do: 640x480, "
         "800x600, 1024x768, 1152x864, 1280x1024, or give best"},
        {replaced("--refresh", "0.5"), "--refresh must be at least 1 Hz, not 0.5"},
        {replaced("--refresh", "1001"), "--refresh must be at most 1000, not 1001"},
        {replaced("--width-cm", "20000"), "--width-cm must be at most 10000"},
        {replaced("--tolerance", "2000"), "--tolerance wants a percentage from 0 to 1000"},
        {replaced("--white-cd", "abc"), "--white-cd wants a number, not \"abc\""},
        {replaced("--white-cd", "0"), "--white-cd must be greater than 0"},
        {replaced("--black-cd", "-0.1"), "--black-cd must be 0 or more, not -0.1"},
        {replaced("--white-cd", "1e6"), "--white-cd must be at most 100000"},
        {replaced("--white-cd", "100"), "--white-cd and --black-cd go together"},
        {replaced("--black-cd", "1"), "--white-cd and --black-cd go together"},
        {with(replaced("--white-cd", "10"), {"--black-cd", "10"}),
         "white (--white-cd 10) must be brighter than black (--black-cd 10)"},
        {replaced("--blank-cd", "50"), "--blank-cd needs --white-cd and --black-cd"},
        {replaced("--photodiode", "centre"),
         "--photodiode wants a corner (top-left, top-right, bottom-left or bottom-right), not "
         "\"centre\""},
        {replaced("--photodiode", "top-left,"), "--photodiode wants a size of 1 to 4096 pixels"},
        {replaced("--photodiode", "top-left,0"), "--photodiode wants a size of 1 to 4096"},
        {replaced("--photodiode", "top-left,64px"), "--photodiode wants a size"},
        {replaced("--monitor-name", ""), "--monitor-name wants a name of 1 to 200 bytes"},
        {replaced("--monitor-name", "two\nlines"), "--monitor-name wants a name on one line"},
        {replaced("--monitor", "/nonexistent/lab.txt"),
         "--monitor /nonexistent/lab.txt cannot be opened"},
        {replaced("--monitor", "/"), "--monitor / is a directory: name a monitor file"},
        {replaced("--save-monitor", ""), "--save-monitor wants a file name"},
        {replaced("--sheet", ""), "--sheet wants a file name"},
        {replaced("--sheet-pdf", ""), "--sheet-pdf wants a file name"},
        {replaced("--label", "M\xfcller OD"), "--label wants UTF-8 text"},
        {replaced("--label", "OD\nOS"), "--label wants a name on one line"},
        {replaced("--stop-after", "0"), "--stop-after wants a number of stimuli from 1 to"},
        {replaced("--stop-after", "64 sweeps"), "--stop-after wants a number of stimuli"},
        // Each option once, in either spelling.
        {with(geometry, {"--protocol", "reversal-large", "--protocol", "onset-large"}),
         "--protocol is given twice: give each option once"},
        {with(geometry, {"--protocol", "reversal-large", "--display-refresh", "60"}),
         "--display-refresh and --refresh give the same value: give it once"},
        {with(geometry, {"--check-arcmin", "60", "--check-deg", "1", "--reversals", "2"}),
         "--check-deg and --check-arcmin give the same value"},
        {with(geometry, {"--protocol", "reversal-large", "--json", "--json"}),
         "--json is given twice"},
    };
    for (const auto &c : cases) {
        expectRefused(c.arguments, c.message);
    }
}

// The planner refuses the squares patrev refuses at start: each of patrev's resolutions that
// the run can show counts, the smallest included, whichever resolution is planned.
TEST(PlanOptions, APhotodiodeSquareIsHeldToWhatPatrevShows) {
    const struct {
        const char *display;  // "" switches modes: the output is each image
        const char *photodiode;
        const char *refusal;  // nullptr: accepted
    } cases[] = {
        {"", "top-left,240", nullptr},
        {"", "bottom-right,241",
         "the 241-pixel photodiode square does not fit the bottom-right corner of the 640x480 "
         "output (at most 240 pixels, half its shorter side); patrev would refuse it at start, "
         "as it holds the square to each of its resolutions as a mode of its own"},
        {"", "top-left,4096", "the 4096-pixel photodiode square does not fit"},
        // 1152x864 centred on 1920x1080 leaves 384 pixels of black beside it, so a larger
        // square sits on that image, whose corner takes at most 432
        {"1920x1080", "top-right,432", nullptr},
        {"1920x1080", "top-right,433",
         "the 433-pixel photodiode square would cover more than the top-right corner of the "
         "1152x864 image (at most 432 pixels there, half its shorter side); patrev would refuse "
         "it at start, as it holds the square to each of its resolutions that fits the "
         "1920x1080 display"},
        {"1920x1080", "bottom-left,540", "1024x768 image (at most 384"},
        {"1920x1080", "bottom-left,541", "the 1920x1080 output (at most 540 pixels"},
        {"640x480", "top-left,240", nullptr},
        {"640x480", "top-left,241", "640x480 output (at most 240"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> arguments = replaced("--photodiode", c.photodiode);
        if (*c.display != 0) {
            arguments = with(arguments, {"--display", c.display, "--resolution", "640x480"});
        }
        SCOPED_TRACE(joined(arguments));
        PlanInput input;
        std::string error;
        const PlanParse parsed = parsePlanOptions(arguments, input, error);
        if (c.refusal == nullptr) {
            EXPECT_EQ(parsed, PlanParse::Ok) << error;
        } else {
            EXPECT_EQ(parsed, PlanParse::Error);
            EXPECT_EQ(error.compare(0, 14, "--photodiode: "), 0) << error;
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        }
    }
}

// The monitor file fills in what the options leave out; an option replaces its value.
TEST(PlanOptions, AMonitorFileFillsInWhatTheOptionsLeaveOut) {
    const std::string file = testing::TempDir() + "plan_options_monitor_" +
                             std::to_string(reinterpret_cast<uintptr_t>(&geometry)) + ".txt";
    {
        std::ofstream out(file);
        out << "patrev-monitor 1\nname Lab 2\ndisplay 1920x1080\nwidth-cm 53\nheight-cm 30\n"
               "display-refresh 120\ndistance-cm 100\nwhite-cd 180 2026-12-01\n"
               "black-cd 0.3 2026-12-01\n";
    }
    PlanInput input;
    input.today = "2026-12-25";
    std::string error;
    ASSERT_EQ(parsePlanOptions({"--monitor", file, "--distance-cm", "90", "--black-cd", "0.5",
                                "--protocol", "reversal-large"},
                               input, error),
              PlanParse::Ok)
        << error;
    EXPECT_EQ(input.monitorName, "Lab 2");
    EXPECT_EQ(input.displayWidth, 1920);
    EXPECT_EQ(input.widthCm, 53.0);
    EXPECT_EQ(input.refreshHz, 120.0);
    EXPECT_EQ(input.distanceCm, 90.0);
    EXPECT_EQ(input.white.date, "2026-12-01");
    EXPECT_EQ(input.black.cd, 0.5);
    EXPECT_EQ(input.black.date, "2026-12-25");
    {
        std::ofstream out(file);
        out << "patrev-monitor 1\nwidth-cm 53\nheight-cm 30\nwidth-cm 54\n";
    }
    expectRefused({"--monitor", file, "--protocol", "reversal-large"},
                  "monitor file " + file + ", line 4: width-cm again (first on line 2)");
    {
        std::ofstream out(file);
        out << "patrev-monitor 1\nwidth-cm 53\nheight-cm 30\n";
    }
    expectRefused({"--monitor", file, "--protocol", "reversal-large"},
                  "--distance-cm is missing, on the command line and in the monitor file");
    std::remove(file.c_str());
}

}  // namespace
