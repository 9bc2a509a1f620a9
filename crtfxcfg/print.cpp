#include "crtfxcfg/print.h"

#include "platform/console.h"

void printUnsigned(uint32_t value) {
    char text[11];  // 4294967295 and the terminator
    uint16_t start = sizeof text - 1;
    text[start] = 0;
    do {
        text[--start] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    consoleWrite(text + start);
}

void printSigned(int32_t value) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        consoleWrite("-");
        magnitude = static_cast<uint32_t>(0) - magnitude;  // also right for -2147483648
    }
    printUnsigned(magnitude);
}
