// patrev-plan: patrev's settings for a stimulus stated in visual angle and time.
//
// Exit status: 0 with a plan (even one outside the protocol's tolerances), 2 for bad input,
// 3 when patrev cannot show the stimulus at this geometry at all, 4 when the plan, the monitor
// file or the sheet could not be written.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "patrev_version.h"
#include "tools/output_target.h"
#include "tools/plan.h"
#include "tools/plan_pdf.h"
#include "tools/plan_report.h"

namespace {

const int StatusBadInput = 2;
const int StatusUnreachable = 3;
const int StatusWriteFailed = 4;

const char helpText[] =
    "Usage: patrev-plan --width-cm W --height-cm H --distance-cm D --display-refresh HZ\n"
    "                   [--display WxH] [--resolution WxH|best]\n"
    "                   (--protocol NAME | CUSTOM) [--tolerance PCT]\n"
    "                   [--white-cd L --black-cd L [--blank-cd L]] [--photodiode CORNER[,SIZE]]\n"
    "                   [--monitor FILE] [--save-monitor FILE] [--monitor-name NAME]\n"
    "                   [--sheet FILE] [--sheet-pdf FILE] [--label TEXT]\n"
    "                   [--stop-after N|none] [--json]\n"
    "\n"
    "Works out patrev's checkerboard settings for a stimulus stated in visual angle and time:\n"
    "the element size in whole pixels and the phases in whole frames closest to the protocol,\n"
    "the patrev command line and the remote lines for a running patrev, and what the result\n"
    "achieves, with every deviation from the protocol marked; where the subject may sit, the\n"
    "luminance and contrast, and the time from the trigger to the light.\n"
    "\n"
    "Display:\n"
    "  --display WxH       a flat panel's native pixels (1920x1080); the image is shown 1:1 at\n"
    "                      its centre, and --width-cm and --height-cm are the panel's visible\n"
    "                      area. Without it the image fills the screen, as on a CRT.\n"
    "  --width-cm W        visible width, in cm: the panel's, or the image's without --display\n"
    "  --height-cm H       visible height, in cm\n"
    "  --distance-cm D     viewing distance, eye to screen, in cm\n"
    "  --resolution WxH    patrev's resolution: 640x480, 800x600, 1024x768 (default),\n"
    "                      1152x864, 1280x1024 or 1600x1200; best (with --display): the one\n"
    "                      that fits 1:1 and meets the protocol best, field first\n"
    "  --display-refresh HZ\n"
    "                      the display's refresh rate as measured, decimals allowed (59.94);\n"
    "                      the command line demands it of the display\n"
    "  --refresh HZ        the old spelling of --display-refresh (not patrev's --refresh,\n"
    "                      which paces patrev by a clock)\n"
    "\n"
    "Protocol:\n"
    "  --protocol NAME     reversal-large   pattern reversal, 60 arcmin checks, 2 reversals/s\n"
    "                      reversal-small   pattern reversal, 15 arcmin checks, 2 reversals/s\n"
    "                      onset-large      onset/offset, 60 arcmin checks, 200 ms on, 400 off\n"
    "                      onset-small      onset/offset, 15 arcmin checks, 200 ms on, 400 off\n"
    "                      flash            the whole image white a few frames once a second,\n"
    "                                       a field of 20 deg or more\n"
    "  CUSTOM, in place of --protocol:\n"
    "  --check-arcmin M    check width in minutes of arc (or --check-deg D, in degrees)\n"
    "  --reversals R       pattern reversal at R reversals per second\n"
    "  --onset-ms A        pattern onset/offset: A ms of pattern ...\n"
    "  --offset-ms B       ... then B ms without it (B at least A)\n"
    "  --tolerance PCT     tolerance of check width, rate and durations, in per cent of the\n"
    "                      protocol's value (default 10); the field must be 15 deg or more\n"
    "\n"
    "Measured:\n"
    "  --white-cd L        white, in cd/m2, with --black-cd L: the mean luminance and the\n"
    "                      Michelson contrast, judged against the ISCEV standard's 40 cd/m2\n"
    "                      and 80 %; with flash, the flash's strength in cd.s/m2\n"
    "  --black-cd L        black, in cd/m2\n"
    "  --blank-cd L        the blank phase of onset/offset, in cd/m2, against the pattern's\n"
    "                      mean (the planner's own tolerance of 5 %)\n"
    "  --photodiode CORNER[,SIZE]\n"
    "                      patrev's photodiode square (top-left, top-right, bottom-left,\n"
    "                      bottom-right; SIZE pixels, 64 unless given): in the command line,\n"
    "                      and when its light comes against the image's centre; at most half\n"
    "                      the shorter side of the output, and of an image it sits on, for\n"
    "                      every resolution the run can show, as patrev holds it\n"
    "\n"
    "Files:\n"
    "  --monitor FILE      the display's geometry, rate, distance and luminances from a monitor\n"
    "                      file, and the station's machine settings (trigger outputs and\n"
    "                      codes, COM1, real-time scheduling, the report's and the record's\n"
    "                      folders): the command line is then the whole line to run; options\n"
    "                      given beside it replace its values\n"
    "  --save-monitor FILE write them to a monitor file (only a regular file is replaced)\n"
    "  --monitor-name NAME the monitor's name, for the file and the sheet\n"
    "  --sheet FILE        a one-page protocol sheet in Markdown (only a regular file is\n"
    "                      replaced)\n"
    "  --sheet-pdf FILE    the same sheet as one A4 page of PDF, to print, sign and file\n"
    "\n"
    "The run:\n"
    "  --label TEXT        the run's words (subject, eye, condition): patrev's --label, and the\n"
    "                      start of the report's and the record's file names\n"
    "  --stop-after N|none the run ends by itself after N stimuli (default 64, the ISCEV\n"
    "                      standard's least sweeps in an average); none: until Escape\n"
    "\n"
    "Output:\n"
    "  --json              the same plan as a JSON document (format \"patrev-plan\", version 2)\n"
    "  --version           the version\n"
    "  --help              this text\n"
    "\n"
    "Options also take the form --option=VALUE; each is given once. Exit status: 0 with a plan\n"
    "(a plan outside the tolerances included: it is marked), 2 for bad input (a damaged or\n"
    "newer monitor file included), 3 when patrev cannot show the stimulus at this geometry (a\n"
    "check under 1 or over 250 pixels, a phase under half a frame or over 250 frames), 4 when\n"
    "the plan, the monitor file or a sheet could not be written.\n";

std::string localTime(const char *format, const char *unknown) {
    const std::time_t now = std::time(nullptr);
    const std::tm *local = std::localtime(&now);
    char text[32] = "";
    if (local == nullptr || std::strftime(text, sizeof text, format, local) == 0) {
        return unknown;
    }
    return text;
}

bool flushedToDisk(std::FILE *file) {
    if (std::fflush(file) != 0) {
        return false;
    }
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

bool replaceFile(const std::string &from, const std::string &to) {
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Whole or not at all: the text goes into a file beside the target, which then replaces it.
bool writeWhole(const std::string &file, const std::string &text) {
    const std::string partial = file + ".patrev-plan-partial";
    std::remove(partial.c_str());  // one left behind by a run that was cut off
    std::FILE *out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const bool flushed = written && flushedToDisk(out);
    if (std::fclose(out) != 0 || !flushed || !replaceFile(partial, file)) {
        const int cause = errno;
        std::remove(partial.c_str());
        errno = cause;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // A closed output pipe is a failed write, reported as one below (Windows raises no signal).
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    PlanInput input;
    input.today = localTime("%Y-%m-%d", "unknown");
    input.now = localTime("%Y%m%d-%H%M%S", "");
    std::string error;
    const PlanParse parsed = parsePlanOptions(arguments, input, error);
    if (parsed == PlanParse::Help) {
        std::fputs(helpText, stdout);
        return 0;
    }
    if (parsed == PlanParse::Version) {
        std::fputs("patrev-plan " PATREV_VERSION "\n", stdout);
        return 0;
    }
    if (parsed == PlanParse::Error) {
        std::fprintf(stderr, "patrev-plan: %s (see --help)\n", error.c_str());
        return StatusBadInput;
    }
    // every output checked before any is written: a refusal leaves every file as it was
    for (const auto &target : {std::make_pair("monitor file", &input.saveMonitorFile),
                               std::make_pair("sheet", &input.sheetFile),
                               std::make_pair("PDF sheet", &input.sheetPdfFile)}) {
        std::string why;
        if (!target.second->empty() && !outputTargetReplaceable(*target.second, why)) {
            std::fprintf(stderr, "patrev-plan: the %s %s is not replaced: %s\n", target.first,
                         target.second->c_str(), why.c_str());
            return StatusBadInput;
        }
    }
    if (!input.sheetPdfFile.empty() && !PlanPdfAvailable) {
        std::fprintf(stderr,
                     "patrev-plan: this build writes no PDF sheet (--sheet-pdf); --sheet "
                     "writes the Markdown one\n");
        return StatusBadInput;
    }
    Plan plan;
    if (!makePlan(input, plan, error)) {
        std::fprintf(stderr, "patrev-plan: %s\n", error.c_str());
        return StatusUnreachable;
    }
    if (!input.saveMonitorFile.empty() &&
        !writeWhole(input.saveMonitorFile, monitorText(monitorOf(input)))) {
        std::fprintf(stderr, "patrev-plan: cannot write the monitor file %s: %s\n",
                     input.saveMonitorFile.c_str(), std::strerror(errno));
        return StatusWriteFailed;
    }
    std::string pdf;
    if (!input.sheetPdfFile.empty() &&
        (!planSheetPdf(plan, PATREV_VERSION, pdf) || !writeWhole(input.sheetPdfFile, pdf))) {
        std::fprintf(stderr, "patrev-plan: cannot write the PDF sheet %s: %s\n",
                     input.sheetPdfFile.c_str(),
                     pdf.empty() ? "cairo failed" : std::strerror(errno));
        return StatusWriteFailed;
    }
    if (!input.sheetFile.empty() && !writeWhole(input.sheetFile, planSheet(plan, PATREV_VERSION))) {
        std::fprintf(stderr, "patrev-plan: cannot write the sheet %s: %s\n",
                     input.sheetFile.c_str(), std::strerror(errno));
        return StatusWriteFailed;
    }
    const std::string report = input.json ? planJson(plan) : planText(plan);
    if (std::fputs(report.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "patrev-plan: cannot write the plan\n");
        return StatusWriteFailed;
    }
    return 0;
}
