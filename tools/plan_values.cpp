/*
 * Reads the planner's values from text and writes them back as text, and looks up patrev's
 * resolutions by size. The readers return false on bad input; those that take an error string also
 * put the reason there. Some write their output before the last check, so a caller should use it
 * only after true. The stricter readers build on the simpler ones: readBounded on readNumber, and
 * sizes, dates and trigger codes on readWhole.
 */
#include "tools/plan_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "patrev/resolutions.h"
#include "tools/plan_options.h"

// The format must take exactly one double; text beyond 63 characters is cut off.
std::string formatNumber(double value, const char *format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string exactNumber(double value) {
    char text[64];
    // Tries more decimals until the text reads back as the same double: 0.25 fails as 0 and 0.2
    // and stops at two decimals. If ten are not enough, 17 significant digits identify any double.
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

bool readNumber(const std::string &text, double &value) {
    // The character filter refuses blanks, hex, inf and nan, which strtod would accept.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
        return false;
    }
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The end check refuses leftovers such as the -2 in 1-2, and isfinite refuses 1e999, which
    // strtod turns into infinity.
    return *end == 0 && std::isfinite(value);
}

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
    // Nine digits at most always fit in a long, so strtol cannot overflow. Signs are refused,
    // while leading zeros pass: 007 reads as 7.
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
    // Splits at the first x; in 640x480x2 the second part still holds an x, so readWhole refuses
    // it.
    const size_t x = text.find('x');
    return x != std::string::npos && readWhole(text.substr(0, x), 1, LargestDisplayPixels, width) &&
           readWhole(text.substr(x + 1), 1, LargestDisplayPixels, height);
}

bool readDate(const std::string &text) {
    int year = 0;
    int month = 0;
    int day = 0;
    // The length is tested first, so the fixed positions after it exist.
    return text.size() == 10 && text[4] == '-' && text[7] == '-' &&
           readWhole(text.substr(0, 4), 1900, 9999, year) &&
           readWhole(text.substr(5, 2), 1, 12, month) && readWhole(text.substr(8, 2), 1, 31, day);
}

bool readName(const std::string &what, const std::string &text, std::string &name,
              std::string &error) {
    // The limit counts bytes, so a UTF-8 letter may use up several.
    if (text.empty() || text.size() > LongestName) {
        error = what + " wants a name of 1 to " + std::to_string(LongestName) + " bytes";
        return false;
    }
    for (const char c : text) {
        // Without the cast, UTF-8 bytes would be negative where char is signed and be taken for
        // control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            error = what + " wants a name on one line, without control characters";
            return false;
        }
    }
    name = text;
    return true;
}

bool readTriggerCodes(const std::string &text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // An empty field is kept, so a trailing comma as in 1,2, gives a third, empty field that
        // readWhole refuses.
        fields.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    int value = 0;
    return (fields.size() == 2 || fields.size() == 3) && readWhole(fields[0], 1, 255, value) &&
           readWhole(fields[1], 1, 255, value) &&
           (fields.size() == 2 || readWhole(fields[2], 1, 10000, value));
}

std::string shellWord(const std::string &word) {
    const char *safe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
    if (!word.empty() && word.find_first_not_of(safe) == std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'. An empty word becomes '', which the
        // shell still counts as an argument.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string fileNamePart(const std::string &text) {
    std::string part;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are kept so that UTF-8 letters stay whole. Different texts can give
        // the same name: "a b" and "a/b" both become a_b.
        const bool keep = u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.';
        part += keep ? c : '_';
    }
    // no hidden file, no name that is only dots
    if (part.empty() || part[0] == '.') {
        // Empty text becomes run, and .x becomes run.x.
        part = "run" + part;
    }
    return part;
}

bool fits(int width, int height, int displayWidth, int displayHeight) {
    // A size equal to the display's fits.
    return width <= displayWidth && height <= displayHeight;
}

// Names follow the table's order; the result is empty when nothing fits.
std::string fittingNames(int displayWidth, int displayHeight) {
    std::string names;
    for (const Resolution &known : resolutions) {
        if (fits(known.width, known.height, displayWidth, displayHeight)) {
            names += (names.empty() ? "" : ", ") + pixels(known.width, known.height);
        }
    }
    return names;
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
