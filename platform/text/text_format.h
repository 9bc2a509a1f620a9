// printf into a string of whatever length the text needs: a long path is never cut.
#ifndef PLATFORM_TEXT_TEXT_FORMAT_H
#define PLATFORM_TEXT_TEXT_FORMAT_H

#include <stdarg.h>

#include <string>

std::string textFormat(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
std::string textFormatList(const char *pattern, va_list arguments)
    __attribute__((format(printf, 1, 0)));

#endif
