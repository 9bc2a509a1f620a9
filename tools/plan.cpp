#include "tools/plan.h"

#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "patrev/resolutions.h"

namespace {

const double Pi = 3.14159265358979323846;
const double ArcminPerRadian = 180.0 * 60.0 / Pi;
const double HalfTurnArcmin = 180.0 * 60.0;
// Whole numbers beyond this are reported as they are, never converted to int.
const double LargestCount = 1e6;
const double Epsilon = 1e-9;
// Bounds that keep every figure the planner works out finite.
const double LargestCm = 10000.0;
const double LargestRate = 1000.0;
const double LargestMs = 1e6;
const double LargestTolerance = 1000.0;
const double LargestCd = 100000.0;
const int LargestDisplayPixels = 32767;
const int LargestPhotodiode = 4096;
const size_t LargestMonitorFile = 65536;
const size_t LongestName = 200;
// Rates that displays commonly run at, offered when a plan's timing is outside at its own.
const double CommonRates[] = {50, 60, 75, 85, 100, 120, 144, 165, 240};
// Long enough for a photometer to settle on one phase at most display rates.
const int MeasuringPeriod = 250;

struct NamedProtocol {
    const char *name;
    PlanKind kind;
    double checkArcmin;
};
const NamedProtocol protocols[] = {{"reversal-large", PlanKind::Reversal, 60.0},
                                   {"reversal-small", PlanKind::Reversal, 15.0},
                                   {"onset-large", PlanKind::Onset, 60.0},
                                   {"onset-small", PlanKind::Onset, 15.0}};
const double StandardReversalsPerSecond = 2.0;
const double StandardOnsetMs = 200.0;
const double StandardOffsetMs = 400.0;

const char *const corners[] = {"top-left", "top-right", "bottom-left", "bottom-right"};

std::string formatNumber(double value, const char *format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The shortest text that reads back as the same number, so that a saved file plans the same.
std::string exactNumber(double value) {
    char text[64];
    for (int decimals = 0; decimals <= 10; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        if (std::strtod(text, nullptr) == value) {
            return text;
        }
    }
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string pixels(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// A plain decimal number, the whole text: no hex, no inf or nan, no blanks.
bool readNumber(const std::string &text, double &value) {
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
        return false;
    }
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == 0 && std::isfinite(value);
}

// A number in (0, most], or [0, most] where zero is allowed.
bool readBounded(const std::string &what, const std::string &text, double most, bool zeroAllowed,
                 double &value, std::string &error) {
    if (!readNumber(text, value)) {
        error = what + " wants a number, not \"" + text + "\"";
        return false;
    }
    if (zeroAllowed ? !(value >= 0.0) : !(value > 0.0)) {
        error = what + (zeroAllowed ? " must be 0 or more" : " must be greater than 0") + ", not " +
                text;
        return false;
    }
    if (value > most) {
        error = what + " must be at most " + formatNumber(most, "%g") + ", not " + text;
        return false;
    }
    return true;
}

bool readWhole(const std::string &text, int least, int most, int &value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const long number = std::strtol(text.c_str(), nullptr, 10);
    if (number < least || number > most) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

bool readPixels(const std::string &text, int &width, int &height) {
    const size_t x = text.find('x');
    return x != std::string::npos && readWhole(text.substr(0, x), 1, LargestDisplayPixels, width) &&
           readWhole(text.substr(x + 1), 1, LargestDisplayPixels, height);
}

bool readDate(const std::string &text) {
    int year = 0;
    int month = 0;
    int day = 0;
    return text.size() == 10 && text[4] == '-' && text[7] == '-' &&
           readWhole(text.substr(0, 4), 1900, 9999, year) &&
           readWhole(text.substr(5, 2), 1, 12, month) && readWhole(text.substr(8, 2), 1, 31, day);
}

bool readName(const std::string &what, const std::string &text, std::string &name,
              std::string &error) {
    if (text.empty() || text.size() > LongestName) {
        error = what + " wants a name of 1 to " + std::to_string(LongestName) + " bytes";
        return false;
    }
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            error = what + " wants a name on one line, without control characters";
            return false;
        }
    }
    name = text;
    return true;
}

bool fits(int width, int height, int displayWidth, int displayHeight) {
    return width <= displayWidth && height <= displayHeight;
}

std::string fittingNames(int displayWidth, int displayHeight) {
    std::string names;
    for (const Resolution &known : resolutions) {
        if (fits(known.width, known.height, displayWidth, displayHeight)) {
            names += (names.empty() ? "" : ", ") + pixels(known.width, known.height);
        }
    }
    return names;
}

bool readResolution(const std::string &text, PlanInput &input, std::string &error) {
    if (text == "best") {
        input.resolutionBest = true;
        return true;
    }
    int width = 0;
    int height = 0;
    if (!readPixels(text, width, height) || !planResolutionKnown(width, height)) {
        error = "--resolution " + text +
                " is not one of patrev's resolutions: " + planResolutionNames() +
                "; for a flat panel, give its native pixels as --display WxH, where the "
                "image is shown 1:1 at its centre, and --resolution best";
        return false;
    }
    input.resolutionBest = false;
    input.resolutionWidth = width;
    input.resolutionHeight = height;
    return true;
}

bool readPhotodiode(const std::string &text, PlanPhotodiode &photodiode, std::string &error) {
    const size_t comma = text.find(',');
    const std::string corner = text.substr(0, comma);
    bool known = false;
    for (const char *name : corners) {
        known = known || corner == name;
    }
    if (!known) {
        error =
            "--photodiode wants a corner (top-left, top-right, bottom-left or bottom-right), "
            "not \"" +
            corner + "\"";
        return false;
    }
    photodiode = PlanPhotodiode();
    photodiode.given = true;
    photodiode.corner = corner;
    if (comma != std::string::npos) {
        const std::string size = text.substr(comma + 1);
        if (!readWhole(size, 1, LargestPhotodiode, photodiode.size)) {
            error = "--photodiode wants a size of 1 to " + std::to_string(LargestPhotodiode) +
                    " pixels after the corner, not \"" + size + "\"";
            return false;
        }
        photodiode.sizeGiven = true;
    }
    return true;
}

// The options a plan is made of; each may be given once. Aliases share the first name.
struct OptionName {
    const char *name;
    const char *canonical;
};
const OptionName valued[] = {
    {"--width-cm", "--width-cm"},
    {"--height-cm", "--height-cm"},
    {"--distance-cm", "--distance-cm"},
    {"--display", "--display"},
    {"--resolution", "--resolution"},
    {"--display-refresh", "--display-refresh"},
    {"--refresh", "--display-refresh"},  // the old spelling
    {"--protocol", "--protocol"},
    {"--check-arcmin", "--check-arcmin"},
    {"--check-deg", "--check-arcmin"},
    {"--reversals", "--reversals"},
    {"--onset-ms", "--onset-ms"},
    {"--offset-ms", "--offset-ms"},
    {"--tolerance", "--tolerance"},
    {"--white-cd", "--white-cd"},
    {"--black-cd", "--black-cd"},
    {"--blank-cd", "--blank-cd"},
    {"--photodiode", "--photodiode"},
    {"--monitor", "--monitor"},
    {"--save-monitor", "--save-monitor"},
    {"--monitor-name", "--monitor-name"},
    {"--sheet", "--sheet"},
};

struct Seen {
    std::vector<std::string> given;  // canonical names, with the spelling first used
    std::vector<std::string> spelled;
};

bool has(const Seen &seen, const char *canonical) {
    for (const std::string &name : seen.given) {
        if (name == canonical) {
            return true;
        }
    }
    return false;
}

bool checkCustom(const Seen &seen, PlanInput &input, const PlanTarget &custom, std::string &error) {
    const bool check = has(seen, "--check-arcmin");
    const bool reversals = has(seen, "--reversals");
    const bool onset = has(seen, "--onset-ms");
    const bool offset = has(seen, "--offset-ms");
    const bool anyCustom = check || reversals || onset || offset;
    if (has(seen, "--protocol") && anyCustom) {
        error =
            "give --protocol or custom values (--check-arcmin or --check-deg with "
            "--reversals, or with --onset-ms and --offset-ms), not both";
        return false;
    }
    if (has(seen, "--protocol")) {
        return true;
    }
    if (!anyCustom) {
        error =
            "--protocol is missing (" + std::string(planProtocolNames()) + ", or custom values)";
        return false;
    }
    if (!check) {
        error = "a custom protocol needs --check-arcmin or --check-deg";
        return false;
    }
    if (reversals == (onset || offset)) {
        error = "a custom protocol needs either --reversals, or --onset-ms with --offset-ms";
        return false;
    }
    if (onset != offset) {
        error = onset ? "--onset-ms needs --offset-ms" : "--offset-ms needs --onset-ms";
        return false;
    }
    input.target = custom;
    input.target.name = "custom";
    input.target.kind = reversals ? PlanKind::Reversal : PlanKind::Onset;
    return true;
}

bool readFile(const std::string &file, std::string &text, std::string &error) {
    // Linux opens a directory and fails the read, Windows fails the open: one answer for both
    struct stat status;
    if (stat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        error = "--monitor " + file + " is a directory: name a monitor file";
        return false;
    }
    std::FILE *in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        error = "--monitor " + file + " cannot be opened";
        return false;
    }
    text.clear();
    char block[4096];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0 &&
           text.size() <= LargestMonitorFile) {
        text.append(block, got);
    }
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        error = "--monitor " + file + " cannot be read (is it a file?)";
        return false;
    }
    if (text.size() > LargestMonitorFile) {
        error = "--monitor " + file + " is larger than a monitor file can be (" +
                std::to_string(LargestMonitorFile) + " bytes)";
        return false;
    }
    return true;
}

// The monitor file's values fill what the options left unset.
void takeMonitor(const PlanMonitor &monitor, const Seen &seen, PlanInput &input) {
    if (!has(seen, "--monitor-name")) {
        input.monitorName = monitor.name;
    }
    if (!has(seen, "--display") && monitor.displayWidth > 0) {
        input.displayWidth = monitor.displayWidth;
        input.displayHeight = monitor.displayHeight;
    }
    if (monitor.resolutionWidth > 0) {
        input.monitorResolutionWidth = monitor.resolutionWidth;
        input.monitorResolutionHeight = monitor.resolutionHeight;
        if (!has(seen, "--resolution")) {
            input.resolutionWidth = monitor.resolutionWidth;
            input.resolutionHeight = monitor.resolutionHeight;
        }
    }
    const struct {
        const char *option;
        double value;
        double &field;
    } numbers[] = {
        {"--width-cm", monitor.widthCm, input.widthCm},
        {"--height-cm", monitor.heightCm, input.heightCm},
        {"--display-refresh", monitor.refreshHz, input.refreshHz},
        {"--distance-cm", monitor.distanceCm, input.distanceCm},
    };
    for (const auto &number : numbers) {
        if (!has(seen, number.option) && number.value > 0.0) {
            number.field = number.value;
        }
    }
    if (!has(seen, "--white-cd") && monitor.white.given) {
        input.white = monitor.white;
    }
    if (!has(seen, "--black-cd") && monitor.black.given) {
        input.black = monitor.black;
    }
    if (!has(seen, "--blank-cd") && monitor.blank.given) {
        input.blank = monitor.blank;
    }
}

bool checkComplete(const Seen &seen, PlanInput &input, std::string &error) {
    const char *missing = input.widthCm == 0.0      ? "--width-cm"
                          : input.heightCm == 0.0   ? "--height-cm"
                          : input.distanceCm == 0.0 ? "--distance-cm"
                          : input.refreshHz == 0.0  ? "--display-refresh"
                                                    : nullptr;
    if (missing != nullptr) {
        error = std::string(missing) + " is missing";
        if (!input.monitorFile.empty()) {
            error += ", on the command line and in the monitor file";
        }
        return false;
    }
    if (input.white.given != input.black.given) {
        error = "--white-cd and --black-cd go together";
        return false;
    }
    if (input.white.given && !(input.white.cd > input.black.cd)) {
        error = "white (--white-cd " + exactNumber(input.white.cd) +
                ") must be brighter than black (--black-cd " + exactNumber(input.black.cd) + ")";
        return false;
    }
    if (input.blank.given && !input.white.given) {
        error = "--blank-cd needs --white-cd and --black-cd, whose mean it is compared with";
        return false;
    }
    const bool display = input.displayWidth > 0;
    if (input.resolutionBest && !display) {
        error =
            "--resolution best needs --display WxH, the native pixels of the panel in use "
            "(on a CRT the image's size belongs to its mode: measure it in the mode used)";
        return false;
    }
    if (display && !input.resolutionBest &&
        !fits(input.resolutionWidth, input.resolutionHeight, input.displayWidth,
              input.displayHeight)) {
        const std::string fitting = fittingNames(input.displayWidth, input.displayHeight);
        error = "--resolution " + pixels(input.resolutionWidth, input.resolutionHeight) +
                " does not fit 1:1 on the " + pixels(input.displayWidth, input.displayHeight) +
                " display" +
                (fitting.empty() ? ": none of patrev's resolutions does"
                                 : "; these do: " + fitting + ", or give best");
        return false;
    }
    if (input.photodiode.given) {
        const int width = display ? input.displayWidth : input.resolutionWidth;
        const int height = display ? input.displayHeight : input.resolutionHeight;
        if (input.photodiode.size > width || input.photodiode.size > height) {
            error = "--photodiode: a square of " + std::to_string(input.photodiode.size) +
                    " pixels does not fit on the " + pixels(width, height) + " display";
            return false;
        }
    }
    return checkCustom(seen, input, input.target, error);
}

double subtendedDeg(double lengthMm, double distanceMm) {
    return subtendedArcmin(lengthMm, distanceMm) / 60.0;
}

PlanRow valueRow(const std::string &key, const std::string &label, const std::string &unit,
                 double achieved, double target, double tolerancePercent) {
    PlanRow row;
    row.key = key;
    row.label = label;
    row.unit = unit;
    row.achieved = achieved;
    row.target = target;
    row.tolerancePercent = tolerancePercent;
    row.deviationPercent = (achieved - target) / target * 100.0;
    row.within = std::fabs(row.deviationPercent) <= tolerancePercent + Epsilon;
    return row;
}

PlanRow minimumRow(const std::string &key, const std::string &label, double achieved) {
    PlanRow row;
    row.key = key;
    row.label = label;
    row.unit = "deg";
    row.achieved = achieved;
    row.target = PlanMinFieldDeg;
    row.minimum = true;
    row.deviationPercent =
        achieved >= PlanMinFieldDeg ? 0.0 : (achieved - PlanMinFieldDeg) / PlanMinFieldDeg * 100;
    row.within = achieved >= PlanMinFieldDeg - Epsilon;
    return row;
}

std::string frameMs(double refreshHz) {
    return formatNumber(1000.0 / refreshHz, "%.2f ms");
}

bool planTiming(const PlanInput &input, double hz, Plan &plan, std::vector<PlanRow> &rows,
                std::string &error) {
    const PlanTarget &target = input.target;
    const std::string at = " at " + formatNumber(hz, "%g") + " Hz";
    if (target.kind == PlanKind::Reversal) {
        const double exact = hz / target.reversalsPerSecond;
        plan.period = closestFramesForRate(target.reversalsPerSecond, hz);
        const std::string wants = formatNumber(target.reversalsPerSecond, "%g") +
                                  " reversals per second" + at + " need " +
                                  formatNumber(exact, "%.2f") + " frames per reversal";
        if (plan.period < 1) {
            error = wants + ", less than one frame (" + frameMs(hz) + "): patrev cannot show it";
            return false;
        }
        if (plan.period > PlanMaxPeriod) {
            error =
                wants + "; patrev's period goes up to " + std::to_string(PlanMaxPeriod) + " frames";
            return false;
        }
        plan.mode = 0;
        rows.push_back(valueRow("reversalRate", "reversal rate", "per-second", hz / plan.period,
                                target.reversalsPerSecond, input.tolerancePercent));
        return true;
    }
    const int onset = closestFramesForDuration(target.onsetMs, hz);
    const int offset = closestFramesForDuration(target.offsetMs, hz);
    if (onset < 1 || offset < 1) {
        error = std::string(onset < 1 ? "an onset of " : "an offset of ") +
                formatNumber(onset < 1 ? target.onsetMs : target.offsetMs, "%g") + " ms" + at +
                " is less than half a frame (" + frameMs(hz) + "): patrev cannot show it";
        return false;
    }
    if (onset + offset > PlanMaxPeriod) {
        error = formatNumber(target.onsetMs, "%g") + " ms of onset and " +
                formatNumber(target.offsetMs, "%g") + " ms of offset" + at + " need " +
                std::to_string(onset) + " + " + std::to_string(offset) +
                " frames per cycle; patrev's period goes up to " + std::to_string(PlanMaxPeriod) +
                " frames";
        return false;
    }
    if (onset > (onset + offset) / 2) {
        error = "patrev's onset/offset mode needs the onset no longer than the offset; " +
                formatNumber(target.onsetMs, "%g") + " ms and " +
                formatNumber(target.offsetMs, "%g") + " ms" + at + " give " +
                std::to_string(onset) + " and " + std::to_string(offset) + " frames";
        return false;
    }
    plan.mode = 1;
    plan.period = onset + offset;
    plan.onsetwidth = onset;
    rows.push_back(valueRow("onsetDuration", "onset (pattern shown)", "ms", onset * 1000.0 / hz,
                            target.onsetMs, input.tolerancePercent));
    rows.push_back(valueRow("offsetDuration", "offset (pattern absent)", "ms", offset * 1000.0 / hz,
                            target.offsetMs, input.tolerancePercent));
    return true;
}

std::string machinePrefix(const Plan &plan) {
    std::string line = "patrev";
    for (const std::string &setting : plan.machineSettings) {
        line += " " + setting;
    }
    return line + " --";
}

void planCommands(Plan &plan) {
    const PlanInput &input = plan.input;
    plan.machineSettings.push_back(plan.native ? "--display-mode=native" : "--display-mode=switch");
    plan.machineSettings.push_back("--display-refresh=" + exactNumber(input.refreshHz));
    if (input.photodiode.given) {
        plan.machineSettings.push_back(
            "--photodiode=" + input.photodiode.corner +
            (input.photodiode.sizeGiven ? "," + std::to_string(input.photodiode.size) : ""));
    }

    const auto add = [&plan](const char *option, int value) {
        plan.arguments.push_back(option);
        plan.arguments.push_back(std::to_string(value));
    };
    add("-pattern", plan.pattern);
    add("-mode", plan.mode);
    add("-size", plan.size);
    add("-period", plan.period);
    if (plan.mode == 1) {
        add("-onsetwidth", plan.onsetwidth);
    }
    add("-width", plan.width);
    add("-height", plan.height);

    // Timing before mode, so that a switch to onset/offset finds its lengths already set;
    // the disc as the command line's start-up gives it; width last before draw, which switches
    // the video mode if it changed.
    plan.remoteLines.push_back("size " + std::to_string(plan.size));
    plan.remoteLines.push_back("period " + std::to_string(plan.period));
    if (plan.mode == 1) {
        plan.remoteLines.push_back("onset " + std::to_string(plan.onsetwidth));
    }
    plan.remoteLines.push_back("mode " + std::to_string(plan.mode));
    plan.remoteLines.push_back("pattern " + std::to_string(plan.pattern));
    plan.remoteLines.push_back("fixsize " + std::to_string(plan.fixsize));
    plan.remoteLines.push_back("fixcolor " + std::to_string(plan.fixcolor));
    plan.remoteLines.push_back("width " + std::to_string(plan.width));
    plan.remoteLines.push_back("draw");
}

// Distances, in mm, between which one check side stays within tolerance.
struct Range {
    double nearMm;
    double farMm;
};

Range checkRange(double sideMm, double targetArcmin, double tolerancePercent) {
    const double most = targetArcmin * (1.0 + tolerancePercent / 100.0);
    const double least = targetArcmin * (1.0 - tolerancePercent / 100.0);
    Range range;
    range.nearMm =
        most >= HalfTurnArcmin ? 0.0 : sideMm / (2.0 * std::tan(most / ArcminPerRadian / 2));
    range.farMm = least <= 0.0 ? HUGE_VAL : sideMm / (2.0 * std::tan(least / ArcminPerRadian / 2));
    return range;
}

double fieldFarMm(double lengthMm) {
    return lengthMm / (2.0 * std::tan(PlanMinFieldDeg * 60.0 / ArcminPerRadian / 2));
}

struct Geometry {
    double pitchHorizontalMm;
    double pitchVerticalMm;
    double imageWidthMm;
    double imageHeightMm;
};

// Every geometric value within tolerance, for checks of `size` pixels; rounded inwards to the
// millimetre.
bool seatRange(const Geometry &g, int size, const PlanInput &input, double &fromMm, double &toMm) {
    const double check = input.target.checkArcmin;
    const Range across = checkRange(size * g.pitchHorizontalMm, check, input.tolerancePercent);
    const Range down = checkRange(size * g.pitchVerticalMm, check, input.tolerancePercent);
    const double nearMm = std::fmax(across.nearMm, down.nearMm);
    const double farMm =
        std::fmin(std::fmin(across.farMm, down.farMm),
                  std::fmin(fieldFarMm(g.imageWidthMm), fieldFarMm(g.imageHeightMm)));
    fromMm = std::fmax(1.0, std::ceil(nearMm - Epsilon));
    toMm = std::floor(farMm + Epsilon);
    return fromMm <= toMm;
}

Geometry geometryOf(const Plan &plan, int width, int height) {
    Geometry g;
    g.pitchHorizontalMm = plan.pitchHorizontalMm;
    g.pitchVerticalMm = plan.pitchVerticalMm;
    g.imageWidthMm = width * plan.pitchHorizontalMm;
    g.imageHeightMm = height * plan.pitchVerticalMm;
    return g;
}

std::string cm(double mm) {
    return formatNumber(mm / 10.0, "%.1f") + " cm";
}

void planSeating(Plan &plan) {
    const PlanInput &input = plan.input;
    PlanSeating &seating = plan.seating;
    for (const PlanRow &row : plan.rows) {
        const bool timing = row.unit == "ms" || row.unit == "per-second";
        seating.timingOutside = seating.timingOutside || (timing && !row.within);
    }
    if (seating.timingOutside) {
        for (const double hz : CommonRates) {
            Plan other;
            other.input = input;
            std::vector<PlanRow> rows;
            std::string error;
            bool within = planTiming(input, hz, other, rows, error);
            for (const PlanRow &row : rows) {
                within = within && row.within;
            }
            if (within) {
                seating.timingRates.push_back(hz);
            }
        }
    }

    const Geometry g = geometryOf(plan, plan.width, plan.height);
    double fromMm = 0.0;
    double toMm = 0.0;
    seating.found = seatRange(g, plan.size, input, fromMm, toMm);
    if (seating.found) {
        seating.fromCm = fromMm / 10.0;
        seating.toCm = toMm / 10.0;
        return;
    }
    const double check = input.target.checkArcmin;
    const Range across = checkRange(plan.size * g.pitchHorizontalMm, check, input.tolerancePercent);
    const Range down = checkRange(plan.size * g.pitchVerticalMm, check, input.tolerancePercent);
    const double fieldMm = std::fmin(fieldFarMm(g.imageWidthMm), fieldFarMm(g.imageHeightMm));
    const std::string checks = "checks of " + std::to_string(plan.size) + " pixels";
    if (std::fmax(across.nearMm, down.nearMm) > std::fmin(across.farMm, down.farMm)) {
        seating.reason = checks + " are " + formatNumber(plan.size * g.pitchHorizontalMm, "%.2f") +
                         " mm wide and " + formatNumber(plan.size * g.pitchVerticalMm, "%.2f") +
                         " mm high: at no distance are both sides within +-" +
                         formatNumber(input.tolerancePercent, "%g") + "%";
    } else if (std::fmax(across.nearMm, down.nearMm) > fieldMm) {
        seating.reason = "the field needs the subject at " + cm(std::floor(fieldMm)) +
                         " or nearer, and " + checks + " need " +
                         cm(std::ceil(std::fmax(across.nearMm, down.nearMm))) + " or further";
    } else {
        seating.reason = "with " + checks + " every value is within over less than a millimetre";
    }

    // The nearest distance at which some check size works, at this resolution or, on a
    // panel, at another that fits; then the size that the planner would choose there.
    const double distanceMm = input.distanceCm * 10.0;
    double best = HUGE_VAL;
    double bestMm = 0.0;
    for (const Resolution &r : resolutions) {
        const bool same = r.width == plan.width && r.height == plan.height;
        if (!same &&
            !(plan.native && fits(r.width, r.height, plan.outputWidth, plan.outputHeight))) {
            continue;
        }
        const Geometry other = geometryOf(plan, r.width, r.height);
        for (int size = 1; size <= PlanMaxSize; ++size) {
            if (!seatRange(other, size, input, fromMm, toMm)) {
                continue;
            }
            const double pointMm = std::fmin(std::fmax(distanceMm, fromMm), toMm);
            // At a tie, the plan's resolution.
            const double away = std::fabs(pointMm - distanceMm) + (same ? 0.0 : 0.5);
            if (away < best) {
                best = away;
                bestMm = pointMm;
                seating.alternativeWidth = r.width;
                seating.alternativeHeight = r.height;
            }
        }
    }
    if (best < HUGE_VAL) {
        const Geometry other =
            geometryOf(plan, seating.alternativeWidth, seating.alternativeHeight);
        const int size = leastWorsePixels(input.target.checkArcmin, g.pitchHorizontalMm,
                                          g.pitchVerticalMm, bestMm);
        seating.alternative = seatRange(other, size, input, fromMm, toMm);
        seating.alternativeSize = size;
        seating.alternativeFromCm = fromMm / 10.0;
        seating.alternativeToCm = toMm / 10.0;
    }
}

void planLight(Plan &plan) {
    PlanLight &light = plan.light;
    const double rows = plan.outputHeight;
    light.frameMs = 1000.0 / plan.input.refreshHz;
    light.imageCentreMs = (plan.imageTop + plan.height / 2.0) / rows * light.frameMs;
    const PlanPhotodiode &photodiode = plan.input.photodiode;
    if (!photodiode.given) {
        return;
    }
    light.photodiode = true;
    const int size = photodiode.size;
    light.photodiodeOnImage = plan.imageLeft < size && plan.imageTop < size;
    const bool top = photodiode.corner.compare(0, 3, "top") == 0;
    if (light.photodiodeOnImage) {
        light.photodiodeTop = top ? plan.imageTop : plan.imageTop + plan.height - size;
    } else {
        light.photodiodeTop = top ? 0 : plan.outputHeight - size;
    }
    light.photodiodeMs = (light.photodiodeTop + size / 2.0) / rows * light.frameMs;
}

void planLuminance(Plan &plan) {
    const PlanInput &input = plan.input;
    const std::string size = std::to_string(plan.size);
    const std::string mode =
        " -width " + std::to_string(plan.width) + " -height " + std::to_string(plan.height);
    if (input.white.given) {
        plan.luminance = true;
        plan.meanCd = (input.white.cd + input.black.cd) / 2.0;
        plan.michelsonPercent =
            (input.white.cd - input.black.cd) / (input.white.cd + input.black.cd) * 100.0;
    } else {
        plan.measureNotes.push_back(
            "Luminance is not measured. With a photometer on a large uniform patch, away from "
            "the fixation disc at the centre, measure white and black: `" +
            machinePrefix(plan) + " -pattern 0 -mode 0 -period " + std::to_string(MeasuringPeriod) +
            mode +
            "` shows the whole image white and black "
            "in turn, " +
            std::to_string(MeasuringPeriod) +
            " frames each. Give them as --white-cd and --black-cd (cd/m2).");
    }
    if (input.target.kind != PlanKind::Onset) {
        return;
    }
    if (input.blank.given && plan.luminance) {
        PlanRow row = valueRow("blankLuminance", "blank phase luminance", "cd/m2", input.blank.cd,
                               plan.meanCd, PlanBlankTolerancePercent);
        row.ownTolerance = true;
        plan.rows.push_back(row);
    } else if (!input.blank.given) {
        plan.measureNotes.push_back(
            "The blank phase is not measured. Its mean luminance must equal the pattern's, at "
            "onset and at offset; it does only when the display shows every pixel 1:1 and adds "
            "them up linearly. `" +
            machinePrefix(plan) + " -pattern 1 -mode 1 -size " + size + " -period " +
            std::to_string(MeasuringPeriod) + " -onsetwidth 1" + mode + "` shows it for " +
            std::to_string(MeasuringPeriod - 1) + " frames in " + std::to_string(MeasuringPeriod) +
            ": measure it with the photometer on the same patch and give it as --blank-cd.");
    }
}

void planWarnings(Plan &plan) {
    const PlanInput &input = plan.input;
    const double narrower = std::fmin(plan.pitchHorizontalMm, plan.pitchVerticalMm);
    const double apart =
        std::fabs(plan.pitchHorizontalMm - plan.pitchVerticalMm) / narrower * 100.0;
    if (apart > PlanSquarePixelPercent) {
        std::string advice =
            plan.native
                ? "a panel's pixels are square, so measure its visible width and height again"
                : "measure the image again, or set the monitor's picture size so that the "
                  "image has the shape of its resolution; on a flat panel give --display with "
                  "its native pixels";
        plan.warnings.push_back(
            "pixels are not square: " + formatNumber(plan.pitchHorizontalMm, "%.4f") +
            " mm wide and " + formatNumber(plan.pitchVerticalMm, "%.4f") + " mm high (" +
            formatNumber(apart, "%.1f") + " % apart), so a check of " + std::to_string(plan.size) +
            " pixels is not square on the screen: " + advice);
    }
    if (input.target.kind == PlanKind::Onset && !plan.native) {
        plan.warnings.push_back(
            "the blank phase is a one-pixel checkerboard, whose mean luminance equals the "
            "pattern's only when every pixel is shown 1:1: on a CRT, or on a panel whose native "
            "pixels are " +
            pixels(plan.width, plan.height) +
            "; for another panel give --display with its native pixels");
    }
    if (input.monitorResolutionWidth > 0 && (input.monitorResolutionWidth != plan.width ||
                                             input.monitorResolutionHeight != plan.height)) {
        plan.warnings.push_back(
            "the monitor file's image size was measured at " +
            pixels(input.monitorResolutionWidth, input.monitorResolutionHeight) +
            "; a CRT's image changes size with its mode, so measure it at " +
            pixels(plan.width, plan.height));
    }
}

bool planAt(const PlanInput &input, int width, int height, Plan &plan, std::string &error) {
    plan = Plan();
    plan.input = input;
    plan.input.resolutionBest = false;
    plan.input.resolutionWidth = width;
    plan.input.resolutionHeight = height;
    plan.target = input.target;
    plan.width = width;
    plan.height = height;
    plan.native = input.displayWidth > 0;
    plan.outputWidth = plan.native ? input.displayWidth : width;
    plan.outputHeight = plan.native ? input.displayHeight : height;
    plan.imageLeft = (plan.outputWidth - width) / 2;
    plan.imageTop = (plan.outputHeight - height) / 2;
    plan.fixsize = width / 128;
    const double distanceMm = input.distanceCm * 10.0;
    plan.pitchHorizontalMm = input.widthCm * 10.0 / plan.outputWidth;
    plan.pitchVerticalMm = input.heightCm * 10.0 / plan.outputHeight;
    plan.imageWidthCm = width * plan.pitchHorizontalMm / 10.0;
    plan.imageHeightCm = height * plan.pitchVerticalMm / 10.0;

    const double check = input.target.checkArcmin;
    plan.size = leastWorsePixels(check, plan.pitchHorizontalMm, plan.pitchVerticalMm, distanceMm);
    if (plan.size < 1 || plan.size > PlanMaxSize) {
        const double exact =
            2.0 * distanceMm * std::tan(check / ArcminPerRadian / 2.0) / plan.pitchHorizontalMm;
        error = "a check of " + formatNumber(check, "%g") + " arcmin is " +
                formatNumber(exact, "%.2f") + " pixels wide at this geometry; " +
                (plan.size < 1 ? "patrev's element size is at least 1 pixel (a longer "
                                 "viewing distance or a finer resolution would help)"
                               : "patrev's element size goes up to " + std::to_string(PlanMaxSize) +
                                     " pixels (a shorter viewing distance or a coarser "
                                     "resolution would help)");
        return false;
    }
    std::vector<PlanRow> timing;
    if (!planTiming(input, input.refreshHz, plan, timing, error)) {
        return false;
    }
    const double tolerance = input.tolerancePercent;
    plan.rows.push_back(valueRow("checkWidthHorizontal", "check width, horizontal", "arcmin",
                                 subtendedArcmin(plan.size * plan.pitchHorizontalMm, distanceMm),
                                 check, tolerance));
    plan.rows.push_back(valueRow("checkWidthVertical", "check width, vertical", "arcmin",
                                 subtendedArcmin(plan.size * plan.pitchVerticalMm, distanceMm),
                                 check, tolerance));
    plan.rows.push_back(minimumRow("fieldHorizontal", "field, horizontal",
                                   subtendedDeg(plan.imageWidthCm * 10.0, distanceMm)));
    plan.rows.push_back(minimumRow("fieldVertical", "field, vertical",
                                   subtendedDeg(plan.imageHeightCm * 10.0, distanceMm)));
    plan.rows.insert(plan.rows.end(), timing.begin(), timing.end());
    planCommands(plan);
    planLuminance(plan);
    for (const PlanRow &row : plan.rows) {
        plan.withinTolerance = plan.withinTolerance && row.within;
    }
    planSeating(plan);
    planLight(plan);
    planWarnings(plan);
    return true;
}

// Field first, then the check's worse axis, then the larger field.
bool betterThan(const Plan &a, const Plan &b) {
    const auto shortfall = [](const Plan &plan) {
        double most = 0.0;
        for (const PlanRow &row : plan.rows) {
            if (row.minimum) {
                most = std::fmax(most, -row.deviationPercent);
            }
        }
        return most;
    };
    const auto worseCheck = [](const Plan &plan) {
        double most = 0.0;
        for (const PlanRow &row : plan.rows) {
            if (row.unit == "arcmin") {
                most = std::fmax(most, std::fabs(row.deviationPercent));
            }
        }
        return most;
    };
    const auto narrowerField = [](const Plan &plan) {
        double least = HUGE_VAL;
        for (const PlanRow &row : plan.rows) {
            if (row.minimum) {
                least = std::fmin(least, row.achieved);
            }
        }
        return least;
    };
    if (std::fabs(shortfall(a) - shortfall(b)) > Epsilon) {
        return shortfall(a) < shortfall(b);
    }
    if (std::fabs(worseCheck(a) - worseCheck(b)) > Epsilon) {
        return worseCheck(a) < worseCheck(b);
    }
    return narrowerField(a) > narrowerField(b) + Epsilon;
}

}  // namespace

const char *planProtocolNames() {
    return "reversal-large, reversal-small, onset-large, onset-small";
}

bool planTargetFor(const std::string &protocol, PlanTarget &target) {
    for (const NamedProtocol &known : protocols) {
        if (protocol == known.name) {
            target = PlanTarget();
            target.name = known.name;
            target.kind = known.kind;
            target.checkArcmin = known.checkArcmin;
            target.reversalsPerSecond = StandardReversalsPerSecond;
            target.onsetMs = StandardOnsetMs;
            target.offsetMs = StandardOffsetMs;
            return true;
        }
    }
    return false;
}

bool planResolutionKnown(int width, int height) {
    for (const Resolution &known : resolutions) {
        if (known.width == width && known.height == height) {
            return true;
        }
    }
    return false;
}

std::string planResolutionNames() {
    return fittingNames(LargestDisplayPixels, LargestDisplayPixels);
}

PlanParse parsePlanOptions(const std::vector<std::string> &arguments, PlanInput &input,
                           std::string &error) {
    Seen seen;
    PlanTarget custom;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        std::string value;
        bool inlineValue = false;
        const size_t equals = option.find('=');
        if (option.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
            inlineValue = true;
        }
        if (option == "--help" || option == "--version" || option == "--json") {
            if (inlineValue) {
                error = option + " takes no value";
                return PlanParse::Error;
            }
            if (option == "--help") {
                return PlanParse::Help;
            }
            if (option == "--version") {
                return PlanParse::Version;
            }
            if (input.json) {
                error = "--json is given twice: give each option once";
                return PlanParse::Error;
            }
            input.json = true;
            continue;
        }
        const char *canonical = nullptr;
        for (const OptionName &known : valued) {
            if (option == known.name) {
                canonical = known.canonical;
            }
        }
        if (canonical == nullptr) {
            error = option.compare(0, 2, "--") == 0 ? "unknown option \"" + option + "\""
                                                    : "unexpected argument \"" + option + "\"";
            return PlanParse::Error;
        }
        for (size_t k = 0; k < seen.given.size(); ++k) {
            if (seen.given[k] == canonical) {
                error =
                    seen.spelled[k] == option
                        ? option + " is given twice: give each option once"
                        : option + " and " + seen.spelled[k] + " give the same value: give it once";
                return PlanParse::Error;
            }
        }
        seen.given.push_back(canonical);
        seen.spelled.push_back(option);
        if (!inlineValue) {
            if (i + 1 >= arguments.size()) {
                error = option + " needs a value";
                return PlanParse::Error;
            }
            value = arguments[++i];
        }
        double number = 0.0;
        bool good = true;
        const std::string name(canonical);
        if (name == "--width-cm") {
            good = readBounded(option, value, LargestCm, false, input.widthCm, error);
        } else if (name == "--height-cm") {
            good = readBounded(option, value, LargestCm, false, input.heightCm, error);
        } else if (name == "--distance-cm") {
            good = readBounded(option, value, LargestCm, false, input.distanceCm, error);
        } else if (name == "--display-refresh") {
            good = readBounded(option, value, PlanMostRefreshHz, false, input.refreshHz, error);
            if (good && input.refreshHz < PlanLeastRefreshHz) {
                error = option + " must be at least " + formatNumber(PlanLeastRefreshHz, "%g");
                error += " Hz, not " + value;
                good = false;
            }
        } else if (name == "--display") {
            good = readPixels(value, input.displayWidth, input.displayHeight);
            if (!good) {
                error = "--display wants the display's native pixels as WxH (1920x1080), not \"" +
                        value + "\"";
            }
        } else if (name == "--resolution") {
            good = readResolution(value, input, error);
        } else if (name == "--protocol") {
            good = planTargetFor(value, input.target);
            if (!good) {
                error = "unknown protocol \"" + value + "\" (want " + planProtocolNames() + ")";
            }
        } else if (name == "--check-arcmin") {
            const double scale = option == "--check-deg" ? 60.0 : 1.0;
            good = readBounded(option, value, HUGE_VAL, false, number, error);
            if (good && number * scale >= HalfTurnArcmin) {
                error = option;
                error += " " + value + " is not below 180 degrees";
                good = false;
            }
            custom.checkArcmin = number * scale;
        } else if (name == "--reversals") {
            good = readBounded(option, value, LargestRate, false, custom.reversalsPerSecond, error);
        } else if (name == "--onset-ms") {
            good = readBounded(option, value, LargestMs, false, custom.onsetMs, error);
        } else if (name == "--offset-ms") {
            good = readBounded(option, value, LargestMs, false, custom.offsetMs, error);
        } else if (name == "--tolerance") {
            good = readNumber(value, input.tolerancePercent) && input.tolerancePercent >= 0.0 &&
                   input.tolerancePercent <= LargestTolerance;
            if (!good) {
                error = "--tolerance wants a percentage from 0 to " +
                        formatNumber(LargestTolerance, "%g") + ", not \"" + value + "\"";
            }
        } else if (name == "--white-cd" || name == "--black-cd" || name == "--blank-cd") {
            PlanLuminance &luminance = name == "--white-cd"   ? input.white
                                       : name == "--black-cd" ? input.black
                                                              : input.blank;
            good = readBounded(option, value, LargestCd, name != "--white-cd", luminance.cd, error);
            luminance.given = true;
            luminance.date = input.today;
        } else if (name == "--photodiode") {
            good = readPhotodiode(value, input.photodiode, error);
        } else if (name == "--monitor-name") {
            good = readName(option, value, input.monitorName, error);
        } else {
            std::string &file = name == "--monitor"        ? input.monitorFile
                                : name == "--save-monitor" ? input.saveMonitorFile
                                                           : input.sheetFile;
            file = value;
            good = !value.empty();
            if (!good) {
                error = option + " wants a file name";
            }
        }
        if (!good) {
            return PlanParse::Error;
        }
    }
    if (!input.monitorFile.empty()) {
        std::string text;
        PlanMonitor monitor;
        if (!readFile(input.monitorFile, text, error) ||
            !readMonitorText(text, input.monitorFile, monitor, error)) {
            return PlanParse::Error;
        }
        takeMonitor(monitor, seen, input);
    }
    if (!has(seen, "--protocol")) {
        input.target = custom;
    }
    return checkComplete(seen, input, error) ? PlanParse::Ok : PlanParse::Error;
}

bool readMonitorText(const std::string &text, const std::string &file, PlanMonitor &monitor,
                     std::string &error) {
    monitor = PlanMonitor();
    std::vector<std::string> seen;
    std::vector<int> seenOn;
    size_t start = 0;
    int number = 0;
    bool widthCm = false;
    bool heightCm = false;
    while (start < text.size() || number == 0) {
        ++number;
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string at = "monitor file " + file + ", line " + std::to_string(number) + ": ";
        if (line.find('\0') != std::string::npos) {
            error = at + "not text";
            return false;
        }
        if (number == 1) {
            const std::string magic = "patrev-monitor ";
            int version = 0;
            if (line.compare(0, magic.size(), magic) != 0 ||
                !readWhole(line.substr(magic.size()), 1, 999999, version)) {
                error = at + "not a monitor file (its first line is \"patrev-monitor " +
                        std::to_string(PlanMonitorVersion) + "\")";
                return false;
            }
            if (version > PlanMonitorVersion) {
                error = at + "version " + std::to_string(version) +
                        " is newer than this patrev-plan reads (" +
                        std::to_string(PlanMonitorVersion) + ")";
                return false;
            }
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        for (size_t k = 0; k < seen.size(); ++k) {
            if (seen[k] == key) {
                error = at + key + " again (first on line " + std::to_string(seenOn[k]) + ")";
                return false;
            }
        }
        seen.push_back(key);
        seenOn.push_back(number);
        std::string problem;
        bool good = true;
        if (key == "name") {
            good = readName(key, value, monitor.name, problem);
        } else if (key == "display" || key == "resolution") {
            int &width = key == "display" ? monitor.displayWidth : monitor.resolutionWidth;
            int &height = key == "display" ? monitor.displayHeight : monitor.resolutionHeight;
            good = readPixels(value, width, height) &&
                   (key == "display" || planResolutionKnown(width, height));
            if (!good) {
                problem = key + " wants " +
                          (key == "display" ? std::string("WxH") : "one of patrev's resolutions");
                problem += ", not \"" + value + "\"";
            }
        } else if (key == "width-cm" || key == "height-cm" || key == "distance-cm") {
            double &field = key == "width-cm"    ? monitor.widthCm
                            : key == "height-cm" ? monitor.heightCm
                                                 : monitor.distanceCm;
            good = readBounded(key, value, LargestCm, false, field, problem);
            widthCm = widthCm || key == "width-cm";
            heightCm = heightCm || key == "height-cm";
        } else if (key == "display-refresh") {
            good = readBounded(key, value, PlanMostRefreshHz, false, monitor.refreshHz, problem) &&
                   monitor.refreshHz >= PlanLeastRefreshHz;
            if (!good && problem.empty()) {
                problem = key + " must be at least 1, not ";
                problem += value;
            }
        } else if (key == "white-cd" || key == "black-cd" || key == "blank-cd") {
            PlanLuminance &luminance = key == "white-cd"   ? monitor.white
                                       : key == "black-cd" ? monitor.black
                                                           : monitor.blank;
            const size_t gap = value.find(' ');
            const std::string date = gap == std::string::npos ? "" : value.substr(gap + 1);
            good = readBounded(key, value.substr(0, gap), LargestCd, key != "white-cd",
                               luminance.cd, problem);
            if (good && !readDate(date)) {
                problem = key + " wants its date after the value, as YYYY-MM-DD, not \"";
                problem += date + "\"";
                good = false;
            }
            luminance.given = true;
            luminance.date = date;
        } else {
            problem = "unknown entry \"" + key + "\"";
            good = false;
        }
        if (!good) {
            error = at + problem;
            return false;
        }
    }
    const std::string whole = "monitor file " + file + ": ";
    if (!widthCm || !heightCm) {
        error = whole + (widthCm ? "height-cm" : "width-cm") + " is missing";
        return false;
    }
    if (monitor.displayWidth > 0 && monitor.resolutionWidth > 0) {
        error = whole +
                "display and resolution: it keeps a panel's native pixels or the mode a "
                "CRT's image was measured in, not both";
        return false;
    }
    if (monitor.white.given != monitor.black.given ||
        (monitor.blank.given && !monitor.white.given)) {
        error = whole + "white-cd and black-cd go together, and blank-cd needs them";
        return false;
    }
    return true;
}

PlanMonitor monitorOf(const PlanInput &input) {
    PlanMonitor monitor;
    monitor.name = input.monitorName;
    if (input.displayWidth > 0) {
        monitor.displayWidth = input.displayWidth;
        monitor.displayHeight = input.displayHeight;
    } else {
        monitor.resolutionWidth = input.resolutionWidth;
        monitor.resolutionHeight = input.resolutionHeight;
    }
    monitor.widthCm = input.widthCm;
    monitor.heightCm = input.heightCm;
    monitor.refreshHz = input.refreshHz;
    monitor.distanceCm = input.distanceCm;
    monitor.white = input.white;
    monitor.black = input.black;
    monitor.blank = input.blank;
    return monitor;
}

std::string monitorText(const PlanMonitor &monitor) {
    std::string text = "patrev-monitor " + std::to_string(PlanMonitorVersion) + "\n";
    text += "# A display for patrev-plan --monitor: its geometry and measured luminances.\n";
    if (!monitor.name.empty()) {
        text += "name " + monitor.name + "\n";
    }
    if (monitor.displayWidth > 0) {
        text += "display " + pixels(monitor.displayWidth, monitor.displayHeight) + "\n";
    }
    if (monitor.resolutionWidth > 0) {
        text += "resolution " + pixels(monitor.resolutionWidth, monitor.resolutionHeight) + "\n";
    }
    text += "width-cm " + exactNumber(monitor.widthCm) + "\n";
    text += "height-cm " + exactNumber(monitor.heightCm) + "\n";
    if (monitor.refreshHz > 0.0) {
        text += "display-refresh " + exactNumber(monitor.refreshHz) + "\n";
    }
    if (monitor.distanceCm > 0.0) {
        text += "distance-cm " + exactNumber(monitor.distanceCm) + "\n";
    }
    const struct {
        const char *key;
        const PlanLuminance &luminance;
    } luminances[] = {
        {"white-cd", monitor.white}, {"black-cd", monitor.black}, {"blank-cd", monitor.blank}};
    for (const auto &entry : luminances) {
        if (entry.luminance.given) {
            text += std::string(entry.key) + " " + exactNumber(entry.luminance.cd) + " " +
                    entry.luminance.date + "\n";
        }
    }
    return text;
}

double subtendedArcmin(double lengthMm, double distanceMm) {
    return 2.0 * std::atan(lengthMm / (2.0 * distanceMm)) * ArcminPerRadian;
}

int closestPixels(double targetArcmin, double pitchMm, double distanceMm) {
    const double exact =
        2.0 * distanceMm * std::tan(targetArcmin / ArcminPerRadian / 2.0) / pitchMm;
    if (!(exact < LargestCount)) {
        return static_cast<int>(LargestCount);
    }
    const int below = static_cast<int>(std::floor(exact));
    const double missBelow = targetArcmin - subtendedArcmin(below * pitchMm, distanceMm);
    const double missAbove = subtendedArcmin((below + 1) * pitchMm, distanceMm) - targetArcmin;
    return missBelow < missAbove ? below : below + 1;
}

int leastWorsePixels(double targetArcmin, double pitchHorizontalMm, double pitchVerticalMm,
                     double distanceMm) {
    const int across = closestPixels(targetArcmin, pitchHorizontalMm, distanceMm);
    const int down = closestPixels(targetArcmin, pitchVerticalMm, distanceMm);
    if (across == down || across >= PlanMaxSize + 1 || down >= PlanMaxSize + 1) {
        return across >= down ? across : down;
    }
    // The best lies between the two axes' own best sizes.
    const auto worse = [&](int size) {
        return std::fmax(
            std::fabs(subtendedArcmin(size * pitchHorizontalMm, distanceMm) - targetArcmin),
            std::fabs(subtendedArcmin(size * pitchVerticalMm, distanceMm) - targetArcmin));
    };
    int best = across < down ? across : down;
    for (int size = best + 1; size <= (across > down ? across : down); ++size) {
        if (worse(size) <= worse(best)) {
            best = size;
        }
    }
    return best;
}

int closestFramesForRate(double ratePerSecond, double refreshHz) {
    const double exact = refreshHz / ratePerSecond;
    if (exact < 0.5) {
        return 0;
    }
    if (!(exact < LargestCount)) {
        return static_cast<int>(LargestCount);
    }
    const int below = static_cast<int>(std::floor(exact));
    if (below < 1) {
        return 1;
    }
    const double missBelow = refreshHz / below - ratePerSecond;
    const double missAbove = ratePerSecond - refreshHz / (below + 1);
    return missBelow < missAbove ? below : below + 1;
}

int closestFramesForDuration(double milliseconds, double refreshHz) {
    const double exact = milliseconds * refreshHz / 1000.0;
    if (!(exact < LargestCount)) {
        return static_cast<int>(LargestCount);
    }
    return static_cast<int>(std::floor(exact + 0.5));
}

bool makePlan(const PlanInput &input, Plan &plan, std::string &error) {
    if (!input.resolutionBest) {
        return planAt(input, input.resolutionWidth, input.resolutionHeight, plan, error);
    }
    bool found = false;
    std::string firstError;
    for (const Resolution &r : resolutions) {
        if (!fits(r.width, r.height, input.displayWidth, input.displayHeight)) {
            continue;
        }
        Plan candidate;
        std::string reason;
        if (!planAt(input, r.width, r.height, candidate, reason)) {
            firstError = firstError.empty() ? reason : firstError;
            continue;
        }
        // On equal merit the larger image: the table runs from small to large.
        if (!found || !betterThan(plan, candidate)) {
            plan = candidate;
            found = true;
        }
    }
    if (!found) {
        error = firstError.empty()
                    ? "none of patrev's resolutions (" + planResolutionNames() +
                          ") fits 1:1 on the " + pixels(input.displayWidth, input.displayHeight) +
                          " display"
                    : firstError;
        return false;
    }
    plan.input.resolutionBest = true;
    return true;
}
