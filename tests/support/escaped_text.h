// The documented escape of the report and the record undone: \xHH is that byte, \\ a backslash.
#ifndef TESTS_SUPPORT_ESCAPED_TEXT_H
#define TESTS_SUPPORT_ESCAPED_TEXT_H

#include <string>

inline std::string unescapeBytes(const std::string &text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            bytes += '\\';
            i += 1;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

#endif
