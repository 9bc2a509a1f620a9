// JSON values as text, for documents written field by field (the run report, the planner).
//
// Strings are the bytes given, as UTF-8. A byte that is not part of valid UTF-8 (a path of a
// file system in another encoding) becomes the four characters \xHH, and a backslash becomes
// two, as in the session record's lines: the document is always valid JSON and the bytes can
// be had back exactly. Numbers that are not finite are null.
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
