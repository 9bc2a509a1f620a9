// patrev-plan: patrev's settings for a stimulus stated in visual angle and time.
//
// Exit status: 0 with a plan (even one outside the protocol's tolerances), 2 for bad input,
// 3 when patrev cannot show the stimulus at this geometry at all, 4 when the plan could not be
// written.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "patrev_version.h"
#include "tools/plan.h"
#include "tools/plan_report.h"

namespace {

const int StatusBadInput = 2;
const int StatusUnreachable = 3;
const int StatusWriteFailed = 4;

const char helpText[] =
    "Usage: patrev-plan --width-cm W --height-cm H --distance-cm D --refresh HZ\n"
    "                   [--resolution WxH] (--protocol NAME | CUSTOM) [--tolerance PCT]\n"
    "                   [--json]\n"
    "\n"
    "Works out patrev's checkerboard settings for a stimulus stated in visual angle and time:\n"
    "the element size in whole pixels and the phases in whole frames closest to the protocol,\n"
    "the patrev command line and the remote lines for a running patrev, and what the result\n"
    "achieves, with every deviation from the protocol marked.\n"
    "\n"
    "Screen:\n"
    "  --width-cm W        visible width of the image on the screen, in cm\n"
    "  --height-cm H       visible height of the image on the screen, in cm\n"
    "  --distance-cm D     viewing distance, eye to screen, in cm\n"
    "  --resolution WxH    patrev's resolution: 640x480, 800x600, 1024x768 (default),\n"
    "                      1152x864, 1280x1024 or 1600x1200\n"
    "  --refresh HZ        the refresh rate as measured, decimals allowed (e.g. 59.94)\n"
    "\n"
    "Protocol:\n"
    "  --protocol NAME     reversal-large   pattern reversal, 60 arcmin checks, 2 reversals/s\n"
    "                      reversal-small   pattern reversal, 15 arcmin checks, 2 reversals/s\n"
    "                      onset-large      onset/offset, 60 arcmin checks, 200 ms on, 400 off\n"
    "                      onset-small      onset/offset, 15 arcmin checks, 200 ms on, 400 off\n"
    "  CUSTOM, in place of --protocol:\n"
    "  --check-arcmin M    check width in minutes of arc (or --check-deg D, in degrees)\n"
    "  --reversals R       pattern reversal at R reversals per second\n"
    "  --onset-ms A        pattern onset/offset: A ms of pattern ...\n"
    "  --offset-ms B       ... then B ms without it (B at least A)\n"
    "\n"
    "Output:\n"
    "  --tolerance PCT     tolerance of check width, rate and durations, in per cent of the\n"
    "                      protocol's value (default 10); the field must be 15 deg or more\n"
    "  --json              the same plan as a JSON document (format \"patrev-plan\", version 1)\n"
    "  --version           the version\n"
    "  --help              this text\n"
    "\n"
    "Options also take the form --option=VALUE. Exit status: 0 with a plan (a plan outside the\n"
    "tolerances included: it is marked), 2 for bad input, 3 when patrev cannot show the\n"
    "stimulus at this geometry (a check under 1 or over 250 pixels, a phase under half a frame\n"
    "or over 250 frames), 4 when the plan could not be written.\n";

}  // namespace

int main(int argc, char **argv) {
    // A closed output pipe is a failed write, reported as one below (Windows raises no signal).
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    PlanInput input;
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
    Plan plan;
    if (!makePlan(input, plan, error)) {
        std::fprintf(stderr, "patrev-plan: %s\n", error.c_str());
        return StatusUnreachable;
    }
    const std::string report = input.json ? planJson(plan) : planText(plan);
    if (std::fputs(report.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "patrev-plan: cannot write the plan\n");
        return StatusWriteFailed;
    }
    return 0;
}
