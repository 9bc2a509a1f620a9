// The bytes of a string the report or the planner wrote, as a JSON reader gets them back: a
// string is its bytes, a text that was not UTF-8 is {"text", "bytes"} with the bytes in hex.
#ifndef TESTS_SUPPORT_JSON_BYTES_H
#define TESTS_SUPPORT_JSON_BYTES_H

#include <nlohmann/json.hpp>
#include <string>

inline std::string jsonBytes(const nlohmann::json &value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    const std::string hex = value.at("bytes").get<std::string>();
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

#endif
