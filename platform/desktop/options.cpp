// The machine settings of patrev on a desktop PC: leading "--name=value" arguments.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/desktop/help_words.h"
#include "platform/desktop/host.h"
#include "platform/desktop/trigger_outputs.h"

namespace {
// The numeric limits are mostly doubles because they are compared with the double that readNumber
// gives, before any cast to an integer. The error texts below repeat nearly all of these numbers
// as plain words, so a changed limit needs its message changed too.
const double LeastRefreshHz = 1.0;
const double MostRefreshHz = 1000.0;
const double MostDisplayIndex = 1000.0;
const int32_t MostPhotodiodeSize = 4096;
const double MostStopAfter = 1000000;
const int32_t MostCodeHoldMs = 10000;
// Counted in bytes, not characters: a label made of three-byte sequences ends at 66 of them.
const size_t LongestLabel = 200;
// The accepted spellings. The help text and the --photodiode error list the same four by hand.
const char *const PhotodiodeCorners[] = {"top-left", "top-right", "bottom-left", "bottom-right"};

// Compares the whole word, case included. An empty corner, as in "--photodiode=,64", matches none
// and is refused.
bool photodiodeCornerKnown(const std::string &corner) {
    for (const char *known : PhotodiodeCorners) {
        if (corner == known) {
            return true;
        }
    }
    return false;
}

// strncmp stops at the end of a text shorter than the prefix, so such a text compares unequal and
// is not read past its terminator.
bool startsWith(const char *text, const char *prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Succeeds only when strtod used up the whole text, so "60Hz" fails. strtod also takes leading
// spaces, signs, hexadecimal and exponents ("1e2" is 100): callers that want plain digits check
// for them first. value may have been overwritten even when the result is false.
bool readNumber(const char *text, double &value) {
    if (*text == 0) {
        return false;
    }
    char *end = nullptr;
    value = strtod(text, &end);
    // strtod reads "nan" and "inf"; a NaN would pass every range check after this
    return *end == 0 && isfinite(value);
}
// Text a report and a record can carry on one line: whole UTF-8 sequences, no control
// characters.
bool labelReadable(const std::string &text) {
    // The loop header has no step: i moves on by the length of each sequence at the bottom, so it
    // always stands on a lead byte.
    for (size_t i = 0; i < text.size();) {
        // Where plain char is signed, bytes from 0x80 up would be negative and taken for control
        // characters; the cast prevents that.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
        // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte in lead position (0x80 to 0xBF), or 0xF8 and above, fits no pattern
        // and gets 0.
        size_t length = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        // Refuses a sequence cut off by the end of the text; the inner loop relies on this to keep
        // text[i + k] in range.
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. For C3 A9 the lead gives 3, and the next byte makes (3 << 6) | 0x29 = 0xE9.
        uint32_t point = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (next & 0x3F);
        }
        // overlong forms, surrogates, beyond Unicode, and the C1 controls
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // least is indexed by the sequence length and holds the smallest code point that needs it;
        // entry 0 is a filler. C0 80 decodes to 0, below 0x80, and is refused as overlong. C2 85
        // decodes to 0x85, a C1 control, and is refused by the last test.
        if (point < least[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF ||
            (point >= 0x80 && point < 0xA0)) {
            return false;
        }
        i += length;
    }
    return !text.empty();
}

// ON,OFF[,MS]: codes 1 to 255, the hold in whole milliseconds.
bool readCodes(const std::string &text, HostSettings &settings) {
    std::string fields[3];
    size_t count = 0;
    size_t start = 0;
    // Cuts at most three fields. "5,6,20" leaves through the break with count 3; a comma after the
    // third field returns false. "5,6," yields an empty third field, which the digit check below
    // refuses.
    while (count < 3) {
        size_t comma = text.find(',', start);
        fields[count++] = text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
        if (count == 3) {
            return false;  // a fourth field
        }
    }
    // A lone ON without OFF is refused; only the hold may be left out.
    if (count < 2) {
        return false;
    }
    double numbers[3] = {0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        // Digits only, since readNumber alone would let "+5", "0x10" or "1e2" through. Six digits
        // are room enough for the largest hold, and leading zeros are harmless: "007" is 7.
        if (fields[i].empty() || fields[i].find_first_not_of("0123456789") != std::string::npos ||
            fields[i].size() > 6 || !readNumber(fields[i].c_str(), numbers[i])) {
            return false;
        }
    }
    // Neither code may be 0, the value the outputs return to after a hold. ON and OFF are not
    // compared, so equal codes are accepted.
    if (numbers[0] < 1 || numbers[0] > 255 || numbers[1] < 1 || numbers[1] > 255 ||
        (count == 3 && (numbers[2] < 1 || numbers[2] > MostCodeHoldMs))) {
        return false;
    }
    // Settings are touched only from here on, after every check has passed: a refused text leaves
    // them as they were.
    settings.triggerCodes = true;
    settings.triggerCodeOn = static_cast<uint8_t>(numbers[0]);
    settings.triggerCodeOff = static_cast<uint8_t>(numbers[1]);
    // 0 means no hold was given, so the code stays until the next change. It cannot be confused
    // with a given hold, which is at least 1.
    settings.triggerCodeHoldMs = count == 3 ? static_cast<int32_t>(numbers[2]) : 0;
    return true;
}
}  // namespace

const char *hostHelpText() {
    // Built once, on the first call, and kept in a static string, so the returned pointer stays
    // valid for later use.
    static const std::string text = [] {
        const HelpWords &words = systemHelpWords();
        std::string all;
        all +=
            "Usage: patrev [machine settings] [--] [patrev options]\n"
            "\n";
        all += words.system;
        all +=
            "--name=value; a lone -- ends them. Every argument after them is patrev's own\n"
            "(-pattern, -mode, -size, -period, -onsetwidth, -width, -height) and reaches it\n"
            "untouched.\n"
            "\n"
            "patrev reads its own options as it does on DOS: -width alone keeps the height\n"
            "768 (-width 800 asks for 800x768 and is refused: give -height too). Values are\n"
            "C integers: 060 is octal 48, 0x20 is 32, 08 is 0. -help, a misspelt or too\n"
            "short option and a stray argument print only the usage text, with status 1.\n"
            "The usage text's defaults (60, 10) are not those in force (size 45, onset\n"
            "width 4).\n"
            "-mode 2 times onset/offset with the reversal palettes.\n"
            "\n"
            "Machine settings:\n";
        all += words.serial;
        all += words.parport;
        all += words.triggerSerial;
        all +=
            "  --trigger-file=PATH every trigger byte is appended to this plain file or FIFO\n"
            "                      (for tests). --parport, --trigger-serial and --trigger-file\n"
            "                      can be named together; each gets the same sequence. A\n"
            "                      named one that cannot be opened refuses the run.\n"
            "  --trigger-codes=ON,OFF[,MS]\n"
            "                      in place of the level (255 in phase 1, 0 in phase 0): at\n"
            "                      each phase change the code of the phase that begins, ON (1\n"
            "                      to 255) for phase 1, OFF for phase 0, held MS ms (1 to\n"
            "                      10000) and then 0, or held to the next change without MS.\n"
            "                      For every trigger output; the run starts at 0.\n"
            "  --stop-after=N      end the run by itself, as Escape would, after the N-th\n"
            "                      complete stimulus (a reversal in mode 0, an onset with its\n"
            "                      offset in the others), counted from the first trigger byte.\n"
            "  --label=TEXT        the run's own words (subject, eye, condition; UTF-8, one\n"
            "                      line) in the report and the record.\n"
            "  --report=FILE       at the end, the run's timing report also goes into FILE\n"
            "                      as JSON (it always goes to standard error).\n"
            "  --display=N         the SDL display to use (default 0).\n"
            "  --windowed          a window on the desktop in place of full screen (previews).\n"
            "  --display-mode=native|switch\n"
            "                      native (the default): keep the display's current mode\n"
            "                      and show the image unscaled at its centre on black (flat\n"
            "                      panels). switch: a real display mode of the image's size\n";
        // The system's words are spliced into running sentences, here between "of the image's
        // size" and "are offered to patrev." An edit on either side has to be read together with
        // the other.
        all += words.switchMode;
        all +=
            "                      are offered to patrev.\n"
            "  --display-refresh=HZ\n"
            "                      the refresh rate within the size in use: the current\n"
            "                      mode's size (native) or the image's (switch), within\n"
            "                      0.5 Hz; without such a mode the run does not start.\n"
            "  --photodiode=CORNER[,SIZE]\n"
            "                      a square of SIZE pixels (default 64) in that corner of the\n"
            "                      output (top-left, top-right, bottom-left, bottom-right):\n"
            "                      white in the frames whose trigger byte is not 0, black in\n"
            "                      the others, for a photodiode taped over it.\n"
            "  --refresh=HZ        pace the frames by a retrace clock at HZ in place of the\n"
            "                      display's vsync. Without it the display's vsync is used\n"
            "                      where it paces the flips, else a clock at the display's rate.\n";
        all += words.realtime;
        all +=
            "  --record=FILE       write a session record: the machine, the arguments, every\n"
            "                      key and serial byte read, every palette load and trigger\n";
        // The literal above stops in mid-sentence at "palette load and trigger"; these words carry
        // it on.
        all += words.replay;
        all +=
            "                      An existing file is never overwritten.\n"
            "  --version           the version of patrev and the tools beside it.\n"
            "  --help              this text.\n";
        return all;
    }();
    return text.c_str();
}

// Reads the arguments from left to right and stops at the first error. Settings are stored along
// the way, so after a failure those before the bad one are already in place; main then ends
// without using them. When a setting is repeated, the later value replaces the earlier.
HostOptionResult parseHostOptions(int argc, char **argv, HostSettings &settings) {
    // Success is the starting state: the branches below only ever clear ok, and each one that does
    // returns at once.
    HostOptionResult result = {true, false, argc, ""};
    int index = 1;
    for (; index < argc; ++index) {
        const char *argument = argv[index];
        // Tested before the prefix check, because "--" also starts with "--" and would otherwise
        // be refused as an unknown setting. The extra step keeps it out of the program's
        // arguments.
        if (strcmp(argument, "--") == 0) {
            ++index;
            break;
        }
        // The first argument without a double dash ends the settings and is not skipped: it is the
        // program's first. From there on, even an argument that starts with "--" goes to the
        // program.
        if (!startsWith(argument, "--")) {
            break;
        }
        // Split at the first equals sign, so a value such as a path may contain more of them.
        const char *equals = strchr(argument, '=');
        const char *value = equals != nullptr ? equals + 1 : nullptr;
        size_t nameLength =
            equals != nullptr ? static_cast<size_t>(equals - argument) : strlen(argument);
        std::string name(argument, nameLength);
        // Each accepted name stands in one of these two lists and has its branch in the chain
        // below. A new setting needs both.
        bool needsValue = name == "--serial" || name == "--parport" || name == "--trigger-file" ||
                          name == "--display" || name == "--refresh" ||
                          name == "--trigger-serial" || name == "--report" ||
                          name == "--display-refresh" || name == "--record" ||
                          name == "--display-mode" || name == "--photodiode" ||
                          name == "--trigger-codes" || name == "--stop-after" || name == "--label";
        bool flag =
            name == "--windowed" || name == "--realtime" || name == "--help" || name == "--version";
        if (!needsValue && !flag) {
            result.ok = false;
            result.error = "unknown machine setting " + name + " (see patrev --help)";
            return result;
        }
        // After this check value is neither null nor empty for a setting that needs one; the
        // branches below build strings from it without testing again.
        if (needsValue && (value == nullptr || *value == 0)) {
            result.ok = false;
            result.error = "machine setting " + name;
            result.error += " needs a value: " + name + "=...";
            return result;
        }
        if (!needsValue && value != nullptr) {
            result.ok = false;
            result.error = "machine setting " + name + " takes no value";
            return result;
        }
        double number = 0;
        // Kept as typed, name and value together, repeats included: the session record's header
        // lists these.
        settings.givenSettings.push_back(argument);
        if (name == "--record") {
            settings.recordFile = value;
        } else if (name == "--serial") {
            settings.serialDevice = value;
        } else if (name == "--parport") {
            settings.parportDevice = value;
        } else if (name == "--trigger-file") {
            settings.triggerFile = value;
        } else if (name == "--trigger-serial") {
            std::string device = value;
            uint32_t baud = 115200;
            // The last comma is the candidate. "/dev/ttyS0,9600" splits into the device and 9600,
            // while "a,b" stays a device name at the default rate. A trailing comma leaves an
            // empty rate, which readNumber refuses.
            size_t comma = device.rfind(',');
            // a comma inside a device name is kept: only digits after it are a rate
            if (comma != std::string::npos &&
                device.find_first_not_of("0123456789", comma + 1) == std::string::npos) {
                std::string rate = device.substr(comma + 1);
                device.resize(comma);
                // The upper bound comes before the casts, since converting a double that does not
                // fit the integer is undefined. The empty device catches ",9600".
                if (!readNumber(rate.c_str(), number) || number > UINT32_MAX ||
                    number != static_cast<uint32_t>(number) ||
                    !triggerBaudKnown(static_cast<uint32_t>(number)) || device.empty()) {
                    result.ok = false;
                    result.error =
                        "--trigger-serial needs DEVICE or DEVICE,BAUD with a standard "
                        "rate from 1200 to 921600, not \"" +
                        std::string(value) + "\"";
                    return result;
                }
                baud = static_cast<uint32_t>(number);
            }
            settings.triggerSerialDevice = device;
            settings.triggerSerialBaud = baud;
        } else if (name == "--trigger-codes") {
            if (!readCodes(value, settings)) {
                result.ok = false;
                result.error =
                    "--trigger-codes needs ON,OFF or ON,OFF,MS: codes from 1 to 255 and a hold "
                    "from 1 to 10000 ms, not \"" +
                    std::string(value) + "\"";
                return result;
            }
        } else if (name == "--stop-after") {
            std::string digits = value;
            // Seven digits are the length of 1000000, the largest count. Longer texts are refused
            // even when they are only padded with zeros.
            if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 7 ||
                !readNumber(value, number) || number < 1 || number > MostStopAfter) {
                result.ok = false;
                result.error = "--stop-after needs a number of stimuli from 1 to 1000000, not \"" +
                               std::string(value) + "\"";
                return result;
            }
            settings.stopAfter = static_cast<uint32_t>(number);
        } else if (name == "--label") {
            std::string label = value;
            if (label.size() > LongestLabel || !labelReadable(label)) {
                result.ok = false;
                result.error =
                    "--label needs one line of UTF-8 text of at most 200 bytes, without control "
                    "characters";
                return result;
            }
            settings.label = label;
        } else if (name == "--report") {
            settings.reportFile = value;
        } else if (name == "--display-refresh") {
            // Fractions are allowed, as in 59.94.
            if (!readNumber(value, number) || number < LeastRefreshHz || number > MostRefreshHz) {
                result.ok = false;
                result.error = "--display-refresh needs a rate in Hz from 1 to 1000, not \"" +
                               std::string(value) + "\"";
                return result;
            }
            settings.displayRefreshHz = number;
        } else if (name == "--display-mode") {
            if (strcmp(value, "native") != 0 && strcmp(value, "switch") != 0) {
                result.ok = false;
                result.error =
                    "--display-mode needs native or switch, not \"" + std::string(value) + "\"";
                return result;
            }
            // Assigned both ways, so a later "native" undoes an earlier "switch".
            settings.switchMode = strcmp(value, "switch") == 0;
        } else if (name == "--photodiode") {
            std::string corner = value;
            int32_t size = 64;
            size_t comma = corner.find(',');
            bool ok = true;
            if (comma != std::string::npos) {
                std::string side = corner.substr(comma + 1);
                corner.resize(comma);
                // The digit check admits an empty side, as in "top-left,", but readNumber then
                // refuses it. The range is checked on the double, before the cast.
                ok = side.find_first_not_of("0123456789") == std::string::npos &&
                     readNumber(side.c_str(), number) && number >= 1 &&
                     number <= MostPhotodiodeSize;
                // The 0 of a failed size is never stored, because the next check returns.
                size = ok ? static_cast<int32_t>(number) : 0;
            }
            if (!ok || !photodiodeCornerKnown(corner)) {
                result.ok = false;
                result.error =
                    "--photodiode needs CORNER or CORNER,SIZE: top-left, top-right, "
                    "bottom-left or bottom-right, SIZE in pixels from 1 to 4096, not \"" +
                    std::string(value) + "\"";
                return result;
            }
            settings.photodiode = corner;
            settings.photodiodeSize = size;
        } else if (name == "--display") {
            // Range first, then the comparison with the cast value, which refuses fractions such
            // as 1.5.
            if (!readNumber(value, number) || number < 0 || number > MostDisplayIndex ||
                number != static_cast<int>(number)) {
                result.ok = false;
                result.error =
                    "--display needs a display number, not \"" + std::string(value) + "\"";
                return result;
            }
            settings.displayIndex = static_cast<int>(number);
        } else if (name == "--refresh") {
            if (!readNumber(value, number) || number < LeastRefreshHz || number > MostRefreshHz) {
                result.ok = false;
                result.error = "--refresh needs a rate in Hz from 1 to 1000, not \"" +
                               std::string(value) + "\"";
                return result;
            }
            // The least rate of 1 keeps a given value above 0, which the host takes as the sign
            // that a retrace clock was asked for.
            settings.refreshHz = number;
        } else if (name == "--windowed") {
            settings.windowed = true;
        } else if (name == "--realtime") {
            settings.realtime = true;
        } else if (name == "--version") {
            // Parsing goes on after --version and --help, so a bad setting later on the line is
            // still refused.
            result.version = true;
        } else {
            // Reached by --help alone, as the one name left. A new flag added to the list without
            // a branch of its own would end up here.
            result.help = true;
        }
    }
    // The index of the program's first argument: 3 for "patrev --windowed -- -mode 2". It equals
    // argc when there is none, and main's copying loop then does nothing.
    result.programArgumentsStart = index;
    return result;
}
