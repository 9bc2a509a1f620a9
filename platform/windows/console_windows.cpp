// platform/console.h over the standard handles of a Windows process: bytes in as they come (no
// C library text mode, so a 1Ah byte is a byte), "\n" out as CR LF, the line end Windows expects.
#include <windows.h>

#include "platform/console.h"

namespace {
// false when the output is gone (a closed pipe): the dialogue goes on without a listener
bool writeAll(HANDLE output, const char *bytes, DWORD length) {
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(output, bytes, length, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}
}  // namespace

void consoleWrite(const char *text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return;
    }
    const char *start = text;
    for (const char *at = text;; ++at) {
        if (*at != '\n' && *at != '\0') {
            continue;
        }
        if (at > start && !writeAll(output, start, static_cast<DWORD>(at - start))) {
            return;
        }
        if (*at == '\0') {
            return;
        }
        if (!writeAll(output, "\r\n", 2)) {
            return;
        }
        start = at + 1;
    }
}

int16_t consoleReadChar() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    unsigned char byte = 0;
    DWORD got = 0;
    // a broken pipe or a closed console is the end of input, as end of file is
    if (input == nullptr || input == INVALID_HANDLE_VALUE ||
        !ReadFile(input, &byte, 1, &got, nullptr) || got != 1) {
        return -1;
    }
    return byte;
}
