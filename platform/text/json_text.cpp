#include "platform/text/json_text.h"

#include <math.h>
#include <stdint.h>

#include "platform/text/text_format.h"

namespace {

// The length of the valid UTF-8 sequence at text[at], or 0 when the byte there starts none
// (overlong forms, surrogates and code points above 10FFFFh are not valid).
size_t utf8Length(const std::string &text, size_t at) {
    const auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    size_t length = 0;
    uint8_t low = 0x80;  // the second byte's range
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Standard JSON escapes; bytes that are not UTF-8 become U+FFFD.
std::string quotedText(const std::string &text) {
    std::string quoted = "\"";
    size_t at = 0;
    while (at < text.size()) {
        const uint8_t c = static_cast<uint8_t>(text[at]);
        if (c >= 0x80) {
            const size_t length = utf8Length(text, at);
            if (length == 0) {
                quoted += "\\ufffd";
                at += 1;
            } else {
                quoted.append(text, at, length);
                at += length;
            }
            continue;
        }
        if (c == '"') {
            quoted += "\\\"";
        } else if (c == '\\') {
            quoted += "\\\\";
        } else if (c < 0x20) {
            quoted += textFormat("\\u%04x", c);
        } else {
            quoted += static_cast<char>(c);
        }
        at += 1;
    }
    return quoted + "\"";
}

bool isUtf8(const std::string &text) {
    for (size_t at = 0; at < text.size();) {
        if (static_cast<uint8_t>(text[at]) < 0x80) {
            at += 1;
        } else if (const size_t length = utf8Length(text, at); length != 0) {
            at += length;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string jsonString(const std::string &text) {
    if (isUtf8(text)) {
        return quotedText(text);
    }
    // No JSON string can hold these bytes exactly (a lone surrogate is refused by strict
    // readers), so the exact bytes go beside a readable form.
    std::string hex;
    for (const char c : text) {
        hex += textFormat("%02x", static_cast<uint8_t>(c));
    }
    return "{\"text\": " + quotedText(text) + ", \"bytes\": \"" + hex + "\"}";
}

std::string jsonNumber(double value) {
    return isfinite(value) ? textFormat("%.10g", value) : std::string("null");
}

std::string jsonFixed(double value, int decimals) {
    return isfinite(value) ? textFormat("%.*f", decimals, value) : std::string("null");
}

std::string jsonStrings(const std::vector<std::string> &texts) {
    std::string list = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        list += (i == 0 ? "" : ", ") + jsonString(texts[i]);
    }
    return list + "]";
}

const char *jsonBool(bool value) {
    return value ? "true" : "false";
}
