// JSON values as text, for documents written field by field (the run report, the planner).
//
// Strings are written with the standard escapes, so a reader gets the bytes back as they were
// (one backslash is one backslash). A text that is not valid UTF-8 (a path of a file system in
// another encoding) has no exact JSON string: it becomes {"text": T, "bytes": H}, T readable
// with U+FFFD for each byte that is not UTF-8, H every byte in lower-case hex. Numbers that
// are not finite are null.
#ifndef PLATFORM_TEXT_JSON_TEXT_H
#define PLATFORM_TEXT_JSON_TEXT_H

#include <string>
#include <vector>

std::string jsonString(const std::string &text);
std::string jsonNumber(double value);
// Ten significant digits.
std::string jsonFixed(double value, int decimals);
std::string jsonStrings(const std::vector<std::string> &texts);
// An array of strings on one line.
const char *jsonBool(bool value);

#endif
