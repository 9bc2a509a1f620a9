// RUNTIME.COM: runs the library routines of platform/dos/runtime.cpp on a table of operands and
// prints each result, so that the suite can check them against exact arithmetic:
//   "u A B Q R"  unsigned 64-bit quotient and remainder
//   "s A B Q R"  signed 64-bit quotient and remainder (truncating)
//   "memmove up|down TEXT", "memset TEXT", "memcmp N"
#include <stddef.h>
#include <stdint.h>

#include "platform/dos/runtime.h"

#include "platform/console.h"
#include "tests/dos/programs/dos_test_output.h"

extern "C" const char *const dosProgramName = "RUNTIME";

namespace {

// volatile: the compiler must not fold the divisions away.
volatile uint64_t unsignedOperands[][2] = {
    {192213000ull * 100, 100},
    {0xFFFFFFFFFFFFFFFFull, 1},
    {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFull},
    {0xFFFFFFFFFFFFFFFFull, 0x100000000ull},
    {0x123456789ABCDEFull, 0x1234567ull},
    {0x8000000000000000ull, 3},
    {5, 0x100000001ull},
    {4294967295ull, 7},
    {0x7FFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFEull},
};
volatile int64_t signedOperands[][2] = {
    {-7, 2},
    {7, -2},
    {-7, -2},
    {-1000000000000ll, 3},
    {1000000000001ll, -1000},
    {-9223372036854775807ll, 10},
    {123456789012345ll, -987654321ll},
    {-5, 0x100000000ll},
};

void writeSigned64(int64_t value) {
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        consoleWrite("-");
        magnitude = static_cast<uint64_t>(0) - magnitude;
    }
    char text[24];
    int16_t at = 23;
    text[at] = '\0';
    do {
        text[--at] = static_cast<char>('0' + static_cast<int16_t>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    consoleWrite(&text[at]);
}

void writeUnsigned64(uint64_t value) {
    char text[24];
    int16_t at = 23;
    text[at] = '\0';
    do {
        text[--at] = static_cast<char>('0' + static_cast<int16_t>(value % 10));
        value /= 10;
    } while (value != 0);
    consoleWrite(&text[at]);
}

}  // namespace

extern "C" int dosProgramMain(int, char **) {
    for (auto &pair : unsignedOperands) {
        uint64_t a = pair[0];
        uint64_t b = pair[1];
        consoleWrite("u ");
        writeUnsigned64(a);
        consoleWrite(" ");
        writeUnsigned64(b);
        consoleWrite(" ");
        writeUnsigned64(a / b);
        consoleWrite(" ");
        writeUnsigned64(a % b);
        consoleWrite("\n");
    }
    for (auto &pair : signedOperands) {
        int64_t a = pair[0];
        int64_t b = pair[1];
        consoleWrite("s ");
        writeSigned64(a);
        consoleWrite(" ");
        writeSigned64(b);
        consoleWrite(" ");
        writeSigned64(a / b);
        consoleWrite(" ");
        writeSigned64(a % b);
        consoleWrite("\n");
    }
    char text[] = "abcdefghij";
    volatile size_t shift = 3;
    memmove(text + shift, text, 5);  // overlapping, destination above the source
    consoleWrite("memmove up ");
    consoleWrite(text);
    consoleWrite("\n");
    char other[] = "abcdefghij";
    memmove(other, other + shift, 5);  // overlapping, destination below the source
    consoleWrite("memmove down ");
    consoleWrite(other);
    consoleWrite("\n");
    memset(other + 2, 'z', shift);
    consoleWrite("memset ");
    consoleWrite(other);
    consoleWrite("\n");
    consoleWrite("memcmp ");
    int order = memcmp("abd", "abc", shift) > 0 && memcmp("abc", "abd", shift) < 0 &&
                memcmp("abc", "abc", shift) == 0;
    writeUnsigned(static_cast<uint32_t>(order));
    consoleWrite("\n");
    return 0;
}
