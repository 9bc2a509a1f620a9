// The stimulus settings record: defaults, the command line, the value checks, the usage text.
#include "patrev/settings.h"

#include "platform/console.h"

namespace {

struct OptionEntry {
    const char *text;
    int16_t minimumLength;
    int16_t PatternSetup::*field;  // null for -help
};

// Tried in this order; the first that matches is taken.
const OptionEntry options[] = {
    {"-width", 4, &PatternSetup::width},
    {"-height", 4, &PatternSetup::height},
    {"-mode", 4, &PatternSetup::mode},
    {"-pattern", 3, &PatternSetup::pattern},
    {"-size", 4, &PatternSetup::size},
    {"-period", 4, &PatternSetup::period},
    {"-onsetwidth", 5, &PatternSetup::onsetwidth},
    {"-help", 4, nullptr},
};
const int16_t optionCount = static_cast<int16_t>(sizeof(options) / sizeof(options[0]));

const char usageSynopsis[] =
    "patrev  [-pattern n] [-mode n] [-size n] [-period n] [-onsetwidth n] [-width n] [-height "
    "n] [-help]\n\n";
const char *const usageLines[] = {
    "\nUsage:\n",
    usageSynopsis,
    "-pattern n      0 Luminance    (white flashes)\n",
    "                1 Checkerboard (default)\n",
    "                2 Vertical bars, 3 Horizontal bars\n",
    "                4 Windmill, 5 Windmill (full screen)\n",
    "                6 Dartboard, 7 Dartboard (full screen)\n",
    "-mode n         0 = reversal (default), 1 = pattern onset/offset\n",
    "-size n         pattern size (60 default)\n",
    "-period n       period time of the stimulation\n",
    "                1/stimulation frequency in frames, default = 100\n",
    "-onsetwidth n   width of the pattern onset in frames, default = 10\n",
    "                (has no effect during pattern reversal)\n",
    "-width  n       horizontal resolution (default = 1024)\n",
    "-height n       vertical resolution (default = 768)\n",
    "-help           this message\n",
};

const int16_t SizeMinimum = 1;
const int16_t SizeMaximum = 250;
const int16_t PeriodMinimum = 1;
const int16_t PeriodMaximum = 250;
const int16_t OnsetWidthMinimum = 1;
const int16_t OnsetOffsetMode = 1;

// Magnitudes beyond these are refused rather than cut to 16 bits.
const uint32_t LargestPositive = 32767;
const uint32_t LargestNegative = 32768;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of c as a digit, or a value >= any base when it is none.
uint16_t digitValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint16_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<uint16_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint16_t>(c - 'A' + 10);
    }
    return 0xFF;
}

// Reads text like the "%i" conversion: sign, then 0x hex, 0 octal or decimal, up to the first
// character that cannot continue the number. False when there is no digit, or when the number
// lies outside the signed 16-bit range.
bool readInteger(const char *text, int16_t &value) {
    const char *p = text;
    while (isSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint16_t base = 10;
    bool sawDigit = false;
    if (*p == '0') {
        // The leading 0 is a digit itself, also when 0x is followed by no hex digit.
        sawDigit = true;
        ++p;
        base = 8;
        if ((*p == 'x' || *p == 'X') && digitValue(p[1]) < 16) {
            base = 16;
            ++p;
        }
    }
    const uint32_t limit = negative ? LargestNegative : LargestPositive;
    uint32_t magnitude = 0;
    bool tooLarge = false;
    while (digitValue(*p) < base) {
        sawDigit = true;
        if (!tooLarge) {
            magnitude = magnitude * base + digitValue(*p);
            tooLarge = magnitude > limit;
        }
        ++p;
    }
    if (!sawDigit || tooLarge) {
        return false;
    }
    value = negative ? static_cast<int16_t>(-static_cast<int32_t>(magnitude))
                     : static_cast<int16_t>(magnitude);
    return true;
}

void failCheck(const char *message) {
    consoleWrite(message);
    printUsage();
}

void checkValues(const PatternSetup &setup) {
    if (setup.size < SizeMinimum || setup.size > SizeMaximum) {
        failCheck("Error: Wrong value assigned to pattern size !\n\n");
    }
    if (setup.period < PeriodMinimum || setup.period > PeriodMaximum) {
        failCheck("Error: Wrong value assigned to period !\n\n");
    }
    if (setup.mode == OnsetOffsetMode &&
        (setup.onsetwidth < OnsetWidthMinimum ||
         setup.onsetwidth > static_cast<int16_t>(setup.period / 2))) {
        failCheck("Error: Wrong value assigned to onsetwidth !\n\n");
    }
}

}  // namespace

void setDefaults(PatternSetup &setup) {
    setup.width = 1024;
    setup.height = 768;
    setup.pattern = 1;
    setup.size = 45;
    setup.mode = 0;
    setup.fixsize = 0;
    setup.fixcolor = 4;
    setup.period = 100;
    setup.onsetwidth = 4;
    setup.redraw = RedrawFull;
}

int16_t matchOption(const char *argument, const char *option, int16_t minimumLength,
                    int16_t &index) {
    // The argument must be the whole option text or a prefix of it, so its length never
    // exceeds the option's.
    int16_t length = 0;
    while (argument[length] != '\0') {
        if (option[length] == '\0' || argument[length] != option[length]) {
            return 0;
        }
        ++length;
    }
    if (length < minimumLength) {
        return 0;
    }
    index = static_cast<int16_t>(index + 1);
    return 1;
}

void parseCommandLine(int16_t argc, char **argv, PatternSetup &setup) {
    int16_t index = 1;
    while (index < argc) {
        const char *argument = argv[index];
        if (argument[0] != '-' || argument[1] == '\0') {
            break;
        }
        int16_t chosen = 0;
        while (chosen < optionCount && matchOption(argument, options[chosen].text,
                                                   options[chosen].minimumLength, index) == 0) {
            ++chosen;
        }
        if (chosen == optionCount || options[chosen].field == nullptr) {
            printUsage();
        }
        if (index >= argc) {
            printUsage();
        }
        int16_t value = 0;
        if (!readInteger(argv[index], value)) {
            printUsage();
        }
        setup.*options[chosen].field = value;
        index = static_cast<int16_t>(index + 1);
    }
    // The program takes no arguments besides the options.
    if (index < argc) {
        printUsage();
    }
    checkValues(setup);
}

void printUsage() {
    for (const char *line : usageLines) {
        consoleWrite(line);
    }
    exitProgram(1);
}
