// The few library routines that freestanding code compiled by g++ still calls: block moves
// and compares (emitted for struct copies and large initialisers) and 64-bit division (no
// 32-bit libgcc is installed). Compiled with -fno-tree-loop-distribute-patterns, so that the
// loops below are not turned back into calls of themselves.
#include <stddef.h>
#include <stdint.h>

#include "platform/dos/runtime.h"

extern "C" {

void *memcpy(void *destination, const void *source, size_t count) {
    uint8_t *d = static_cast<uint8_t *>(destination);
    const uint8_t *s = static_cast<const uint8_t *>(source);
    for (size_t i = 0; i < count; ++i) {
        d[i] = s[i];
    }
    return destination;
}

void *memmove(void *destination, const void *source, size_t count) {
    uint8_t *d = static_cast<uint8_t *>(destination);
    const uint8_t *s = static_cast<const uint8_t *>(source);
    if (d < s) {
        for (size_t i = 0; i < count; ++i) {
            d[i] = s[i];
        }
    } else {
        for (size_t i = count; i > 0; --i) {
            d[i - 1] = s[i - 1];
        }
    }
    return destination;
}

void *memset(void *destination, int value, size_t count) {
    uint8_t *d = static_cast<uint8_t *>(destination);
    for (size_t i = 0; i < count; ++i) {
        d[i] = static_cast<uint8_t>(value);
    }
    return destination;
}

int memcmp(const void *left, const void *right, size_t count) {
    const uint8_t *a = static_cast<const uint8_t *>(left);
    const uint8_t *b = static_cast<const uint8_t *>(right);
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// Shift-and-subtract; uses only 64-bit shifts, compares and subtractions, which the compiler
// emits inline. A zero divisor gives an all-ones quotient instead of a trap.
static uint64_t divideUnsigned(uint64_t dividend, uint64_t divisor, uint64_t *remainder) {
    uint64_t quotient = 0;
    uint64_t rest = 0;
    if (divisor == 0) {
        *remainder = dividend;
        return ~static_cast<uint64_t>(0);
    }
    if ((divisor >> 32) == 0 && (dividend >> 32) == 0) {
        uint32_t d = static_cast<uint32_t>(divisor);
        uint32_t n = static_cast<uint32_t>(dividend);
        *remainder = n % d;
        return n / d;
    }
    for (int16_t bit = 63; bit >= 0; --bit) {
        rest = (rest << 1) | ((dividend >> bit) & 1u);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= static_cast<uint64_t>(1) << bit;
        }
    }
    *remainder = rest;
    return quotient;
}

uint64_t __udivdi3(uint64_t a, uint64_t b) {  // NOLINT(bugprone-reserved-identifier)
    uint64_t r;
    return divideUnsigned(a, b, &r);
}

uint64_t __umoddi3(uint64_t a, uint64_t b) {  // NOLINT(bugprone-reserved-identifier)
    uint64_t r;
    divideUnsigned(a, b, &r);
    return r;
}

static uint64_t magnitude(int64_t value) {
    return value < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value)
                     : static_cast<uint64_t>(value);
}

// Truncating toward zero; the remainder takes the dividend's sign.
int64_t __divdi3(int64_t a, int64_t b) {  // NOLINT(bugprone-reserved-identifier)
    uint64_t r;
    uint64_t q = divideUnsigned(magnitude(a), magnitude(b), &r);
    return static_cast<int64_t>((a < 0) != (b < 0) ? static_cast<uint64_t>(0) - q : q);
}

int64_t __moddi3(int64_t a, int64_t b) {  // NOLINT(bugprone-reserved-identifier)
    uint64_t r;
    divideUnsigned(magnitude(a), magnitude(b), &r);
    return static_cast<int64_t>(a < 0 ? static_cast<uint64_t>(0) - r : r);
}

// NOLINTNEXTLINE(bugprone-reserved-identifier)
uint64_t __udivmoddi4(uint64_t a, uint64_t b, uint64_t *remainder) {
    return divideUnsigned(a, b, remainder);
}

// Quotient and remainder at once: emitted where one expression needs both.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
int64_t __divmoddi4(int64_t a, int64_t b, int64_t *remainder) {
    uint64_t r;
    uint64_t q = divideUnsigned(magnitude(a), magnitude(b), &r);
    *remainder = static_cast<int64_t>(a < 0 ? static_cast<uint64_t>(0) - r : r);
    return static_cast<int64_t>((a < 0) != (b < 0) ? static_cast<uint64_t>(0) - q : q);
}

}  // extern "C"
