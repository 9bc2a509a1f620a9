/*
 * Turns the argument list into a filled PlanInput, or into one error message, and stops at the
 * first fault. parsePlanOptions walks the arguments once, noting in a Seen record which options
 * were given. Single values go straight into the input, while the custom stimulus values gather in
 * a target of their own. A monitor file is read after the walk, so that takeMonitor can tell from
 * Seen which values the options already settled. The rules that join several options, such as
 * white with black or image with display, are checked last, in checkComplete and checkCustom, on
 * the merged result.
 */
#include "tools/plan_options.h"

#include <sys/stat.h>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "patrev/resolutions.h"
#include "platform/desktop/photodiode.h"
#include "tools/plan_monitor.h"
#include "tools/plan_values.h"

namespace {

// One row per protocol name. Check sizes are in minutes of arc, so 60 is one degree and 15 a
// quarter of a degree; the flash has no checks and carries 0.
struct NamedProtocol {
    const char *name;
    PlanKind kind;
    double checkArcmin;
};
const NamedProtocol protocols[] = {{"reversal-large", PlanKind::Reversal, 60.0},
                                   {"reversal-small", PlanKind::Reversal, 15.0},
                                   {"onset-large", PlanKind::Onset, 60.0},
                                   {"onset-small", PlanKind::Onset, 15.0},
                                   {"flash", PlanKind::Flash, 0.0}};
// Timing shared by the named protocols: 2 reversals a second is one every 500 ms, and 200 ms on
// with 400 ms off makes an onset cycle of 600 ms.
const double StandardReversalsPerSecond = 2.0;
const double StandardOnsetMs = 200.0;
const double StandardOffsetMs = 400.0;

// The spellings readPhotodiode accepts, compared letter for letter. Its error message lists them
// again by hand, so a change here needs the same change there.
const char *const corners[] = {"top-left", "top-right", "bottom-left", "bottom-right"};

// Decodes the text one code point at a time and fails at the first bad sequence. The control
// characters 0x80 to 0x9F are refused too, though their encoding is valid; those below 0x80 pass,
// as does an empty text.
bool wholeUtf8(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the length of the sequence. A continuation byte in this
        // place, or a byte from 0xF8 up, matches no pattern and gets 0, which fails below along
        // with a sequence cut off by the end of the text.
        const size_t length = c < 0x80           ? 1
                              : (c >> 5) == 0x6  ? 2
                              : (c >> 4) == 0xE  ? 3
                              : (c >> 3) == 0x1E ? 4
                                                 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        // Keeps the lead byte's payload bits: the mask is 0x1F for two bytes, 0x0F for three and
        // 0x07 for four. For C3 A9 that leaves 3, and the loop makes it 3 * 64 + 0x29 = 0xE9.
        uint32_t point = length == 1 ? c : c & (0x7Fu >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (next & 0x3Fu);
        }
        // The smallest code point that needs each length, indexed by the length itself. C0 80
        // decodes to 0, below the 0x80 that two bytes must reach, so the overlong form is refused;
        // ED A0 80 gives 0xD800, a surrogate, and is refused as well.
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF ||
            (point >= 0x80 && point < 0xA0)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Takes "best" or a WxH that patrev knows. The numbers are read into locals first, so a refused
// text leaves the input as it was; "best" sets its flag and leaves the width and height alone.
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
    // Without a comma find gives npos, and substr(0, npos) is the whole text, so "top-left" is all
    // corner, while "top-left,40" splits into the corner and the size 40.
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
    // Starts from a fresh value, so that a corner without a size keeps the default size of
    // PlanPhotodiode, with sizeGiven telling a chosen size from that default.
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
// Every option that takes a value, with the name it is stored under. A new row needs its own
// branch in parsePlanOptions as well: a name without one ends in the last else, which takes the
// value as a file name for the sheet.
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
    {"--sheet-pdf", "--sheet-pdf"},
    {"--label", "--label"},
    {"--stop-after", "--stop-after"},
};

// The two vectors grow together, one entry each per option, so given[k] and spelled[k] speak of
// the same argument. The canonical name finds duplicates and the spelling goes into the message.
struct Seen {
    std::vector<std::string> given;  // canonical names, with the spelling first used
    std::vector<std::string> spelled;
};

// Ask with the canonical name: "--refresh" is stored as "--display-refresh" and "--check-deg" as
// "--check-arcmin", so asking for an alias gives false.
bool has(const Seen &seen, const char *canonical) {
    for (const std::string &name : seen.given) {
        if (name == canonical) {
            return true;
        }
    }
    return false;
}

// Settles whether the stimulus comes from a named protocol or from custom values, and for the
// latter fills in name and kind. With --protocol the target was already set by planTargetFor
// during the walk, so nothing is left to do here.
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
    // Equal sides mean trouble both ways: true on both is a mix of reversals with onset timing,
    // false on both is a check size without any timing. Past this test exactly one kind was asked
    // for, which is why reversals alone picks the kind below.
    if (reversals == (onset || offset)) {
        error = "a custom protocol needs either --reversals, or --onset-ms with --offset-ms";
        return false;
    }
    if (onset != offset) {
        error = onset ? "--onset-ms needs --offset-ms" : "--offset-ms needs --onset-ms";
        return false;
    }
    // checkComplete passes input.target itself as custom, so this assigns the target to itself;
    // the two lines after it do the work. Code added above must not change input.target and still
    // expect the old values in custom.
    input.target = custom;
    input.target.name = "custom";
    input.target.kind = reversals ? PlanKind::Reversal : PlanKind::Onset;
    return true;
}

bool readFile(const std::string &file, std::string &text, std::string &error) {
    // Linux opens a directory and fails the read, Windows fails the open: one answer for both
    struct stat status;
    // A failed stat is no error here: a file that does not exist goes on to fopen, which gives the
    // message.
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
    // Stops soon after the limit is passed, so a huge file or an endless device is not read into
    // memory whole: the text ends at most one block of 4096 bytes over the limit, enough for the
    // size test below to refuse it.
    while ((got = std::fread(block, 1, sizeof block, in)) > 0 &&
           text.size() <= LargestMonitorFile) {
        text.append(block, got);
    }
    // The error flag belongs to the stream, so it is fetched before fclose ends the stream's life.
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
    // A width of 0 stands for a display the file does not give. Width and height move as a pair,
    // so the input cannot end up with one side from the option and the other from the file.
    if (!has(seen, "--display") && monitor.displayWidth > 0) {
        input.displayWidth = monitor.displayWidth;
        input.displayHeight = monitor.displayHeight;
    }
    // The file's resolution is kept in its own fields even when --resolution overrides it, so that
    // the input still holds both the one recorded with the monitor and the one planned.
    if (monitor.resolutionWidth > 0) {
        input.monitorResolutionWidth = monitor.resolutionWidth;
        input.monitorResolutionHeight = monitor.resolutionHeight;
        if (!has(seen, "--resolution")) {
            input.resolutionWidth = monitor.resolutionWidth;
            input.resolutionHeight = monitor.resolutionHeight;
        }
    }
    // Pairs each option with the file's value and a reference to the input's field, so that the
    // loop writes straight into the input. A value of 0 counts as absent and leaves the field
    // alone.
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
    // No option gives the station, so the file's is taken without asking Seen.
    input.station = monitor.station;
}

// patrev refuses at start a square that would hide the stimulus in any resolution a remote
// width command can bring, so the plan is held to the same rule over the same resolutions:
// those that fit the panel, or, switching modes, every one (the planner cannot know which modes
// the monitor lacks).
bool checkPhotodiode(const PlanInput &input, std::string &error) {
    // A display width of 0 means that no native panel was given; the image is then taken as a mode
    // of the monitor, and no resolution is left out for its size.
    const bool native = input.displayWidth > 0;
    std::vector<VbeModeSize> images;
    for (const Resolution &r : resolutions) {
        if (!native || fits(r.width, r.height, input.displayWidth, input.displayHeight)) {
            images.push_back({static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height)});
        }
    }
    // An empty refusal means the square is accepted. Otherwise its text becomes the middle of the
    // message, between the option's name and the reason why patrev looks beyond the planned
    // resolution.
    const std::string refusal =
        photodiodeRefusalForModes(input.photodiode.corner, input.photodiode.size, !native,
                                  input.displayWidth, input.displayHeight, images);
    if (refusal.empty()) {
        return true;
    }
    error =
        "--photodiode: " + refusal + "; patrev would refuse it at start, as it holds the " +
        "square to each of its resolutions" +
        (native ? " that fits the " + pixels(input.displayWidth, input.displayHeight) + " display"
                : " as a mode of its own");
    return false;
}

// Runs on the merged input, after the monitor file has filled its gaps, so a value from either
// source will do. The order matters: later tests lean on earlier ones, and the first failure is
// the one reported.
bool checkComplete(const Seen &seen, PlanInput &input, std::string &error) {
    // Zero is the mark of a value not given. The chain names the first one missing, so with both
    // height and distance absent the message speaks of --height-cm.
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
    // Equal luminances are refused too: 80 against 80 would leave no contrast.
    if (input.white.given && !(input.white.cd > input.black.cd)) {
        error = "white (--white-cd " + exactNumber(input.white.cd) +
                ") must be brighter than black (--black-cd " + exactNumber(input.black.cd) + ")";
        return false;
    }
    // Asking for white alone is enough, as the test above has made sure that white and black come
    // together.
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
    // Runs only for a definite size on a known panel. With "best" no size has been chosen yet, and
    // without --display there is no panel to compare with.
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
    if (input.photodiode.given && !checkPhotodiode(input, error)) {
        return false;
    }
    return checkCustom(seen, input, input.target, error);
}

}  // namespace

// Written out by hand for the messages, so a name added to the protocols table must be added here
// too.
const char *planProtocolNames() {
    return "reversal-large, reversal-small, onset-large, onset-small, flash";
}

// Matches the name exactly and builds the target afresh; an unknown name leaves the target
// untouched. The timing of every kind is filled in whatever the kind, so "onset-small" gets 15
// arcmin, 200 ms and 400 ms but carries the reversal and flash rates as well, and kind tells which
// apply.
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
            target.flashesPerSecond = StandardFlashesPerSecond;
            return true;
        }
    }
    return false;
}

PlanParse parsePlanOptions(const std::vector<std::string> &arguments, PlanInput &input,
                           std::string &error) {
    Seen seen;
    // Custom values collect here and not in input.target, so that --protocol and --check-arcmin do
    // not overwrite each other in whichever order they come, and checkCustom can refuse the pair.
    PlanTarget custom;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        std::string value;
        bool inlineValue = false;
        const size_t equals = option.find('=');
        // Splits at the first equals sign, so "--label=a=b" gives the value "a=b". An argument
        // without the leading dashes stays whole and is named in full as unexpected.
        if (option.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
            inlineValue = true;
        }
        // These take no value and are not entered in Seen, which is why --json guards against its
        // own repeat. Help and version return at once: arguments after them are not looked at, but
        // a fault before them is reported first.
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
        // Compares canonical names, so --check-deg after --check-arcmin is caught as well; the
        // spelling first used decides which of the two messages is given.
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
            // Takes the next argument as the value whatever it looks like, and moves i past it:
            // "--label --json" sets the label "--json" and does not turn on JSON.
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
            // Both spellings end in minutes of arc: --check-deg 0.25 becomes 15. The reader gets
            // no upper limit of its own, as the half-turn limit is tested after scaling and so
            // serves both units.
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
            // Copies the date that input.today holds at this moment; setting it after the parse
            // would leave the luminances with the old one.
            luminance.date = input.today;
        } else if (name == "--photodiode") {
            good = readPhotodiode(value, input.photodiode, error);
        } else if (name == "--monitor-name") {
            good = readName(option, value, input.monitorName, error);
        } else if (name == "--label") {
            // patrev refuses a label that is not UTF-8: refused here, before a line is printed
            good = readName(option, value, input.label, error) && wholeUtf8(value);
            // readName's own message is kept when it left one; an empty error means that the UTF-8
            // test failed.
            if (!good && error.empty()) {
                error = "--label wants UTF-8 text, as patrev's --label does";
            }
        } else if (name == "--stop-after") {
            // "none" is stored as 0, which the range from 1 keeps apart from any number that can
            // be asked for.
            good = value == "none" || readWhole(value, 1, 1000000, input.stopAfter);
            input.stopAfter = value == "none" ? 0 : input.stopAfter;
            if (!good) {
                error =
                    "--stop-after wants a number of stimuli from 1 to 1000000, or none, not \"" +
                    value + "\"";
            }
        } else {
            std::string &file = name == "--monitor"        ? input.monitorFile
                                : name == "--save-monitor" ? input.saveMonitorFile
                                : name == "--sheet-pdf"    ? input.sheetPdfFile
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
    // Waits for the end of the walk, so the place of --monitor among the arguments makes no
    // difference: an option after it still wins over the file.
    if (!input.monitorFile.empty()) {
        std::string text;
        PlanMonitor monitor;
        if (!readFile(input.monitorFile, text, error) ||
            !readMonitorText(text, input.monitorFile, monitor, error)) {
            return PlanParse::Error;
        }
        takeMonitor(monitor, seen, input);
    }
    // Must come before checkComplete, which hands input.target to checkCustom as the custom
    // values.
    if (!has(seen, "--protocol")) {
        input.target = custom;
    }
    return checkComplete(seen, input, error) ? PlanParse::Ok : PlanParse::Error;
}
