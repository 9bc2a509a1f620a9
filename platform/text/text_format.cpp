/*
 * Formats into a stack buffer, and again into a string of the measured length when that is too
 * small.
 */
#include "platform/text/text_format.h"

#include <stdio.h>

std::string textFormatList(const char *pattern, va_list arguments) {
    char small[256];
    va_list again;
    // The first vsnprintf uses up arguments, so a second pass needs its own copy.
    va_copy(again, arguments);
    const int length = vsnprintf(small, sizeof small, pattern, arguments);
    if (length < 0) {
        va_end(again);
        return std::string();
    }
    // The length leaves out the closing zero: 255 characters fit, 256 do not.
    if (static_cast<size_t>(length) < sizeof small) {
        va_end(again);
        return std::string(small, static_cast<size_t>(length));
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    vsnprintf(&text[0], text.size(), pattern, again);
    va_end(again);
    // Drops the extra place for vsnprintf's closing zero.
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string textFormat(const char *pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    std::string text = textFormatList(pattern, arguments);
    va_end(arguments);
    return text;
}
