#include "crtfxcfg/autoconfig.h"

#include "crtfxcfg/driverfile.h"
#include "crtfxcfg/menu.h"
#include "platform/console.h"

namespace {

// --- Unsigned integers of 128 bits in 16-bit digits, least significant first: every step is a
// 16 x 16 -> 32-bit product or a 32 / 16-bit quotient, which every target has.
const uint16_t WideDigits = 8;
const uint16_t DigitBits = 16;
const uint16_t WideBits = WideDigits * DigitBits;

struct Wide {
    uint16_t digit[WideDigits];
};

Wide wideFrom(uint32_t value) {
    Wide wide = {{0}};
    wide.digit[0] = static_cast<uint16_t>(value & 0xFFFF);
    wide.digit[1] = static_cast<uint16_t>(value >> 16);
    return wide;
}

void multiplySmall(Wide &wide, uint16_t factor) {
    uint32_t carry = 0;
    for (uint16_t i = 0; i < WideDigits; ++i) {
        uint32_t product = static_cast<uint32_t>(wide.digit[i]) * factor + carry;
        wide.digit[i] = static_cast<uint16_t>(product & 0xFFFF);
        carry = product >> 16;
    }
}

// Returns the remainder.
uint16_t divideSmall(Wide &wide, uint16_t divisor) {
    uint32_t remainder = 0;
    for (uint16_t i = WideDigits; i-- > 0;) {
        uint32_t part = (remainder << 16) | wide.digit[i];
        wide.digit[i] = static_cast<uint16_t>(part / divisor);
        remainder = part % divisor;
    }
    return static_cast<uint16_t>(remainder);
}

uint16_t bitLength(const Wide &wide) {
    for (uint16_t i = WideDigits; i-- > 0;) {
        if (wide.digit[i] != 0) {
            uint16_t bits = static_cast<uint16_t>(i * DigitBits);
            for (uint32_t top = wide.digit[i]; top != 0; top >>= 1) {
                ++bits;
            }
            return bits;
        }
    }
    return 0;
}

// True when a 1 bit falls out.
bool shiftRight(Wide &wide, uint16_t bits) {
    bool lost = false;
    for (; bits >= DigitBits; bits = static_cast<uint16_t>(bits - DigitBits)) {
        lost = lost || wide.digit[0] != 0;
        for (uint16_t i = 0; i + 1 < WideDigits; ++i) {
            wide.digit[i] = wide.digit[i + 1];
        }
        wide.digit[WideDigits - 1] = 0;
    }
    if (bits > 0) {
        uint32_t mask = (static_cast<uint32_t>(1) << bits) - 1;
        lost = lost || (wide.digit[0] & mask) != 0;
        for (uint16_t i = 0; i < WideDigits; ++i) {
            uint32_t above = i + 1 < WideDigits ? wide.digit[i + 1] : 0;
            uint32_t pair = (above << 16) | wide.digit[i];
            wide.digit[i] = static_cast<uint16_t>((pair >> bits) & 0xFFFF);
        }
    }
    return lost;
}

// Bits pushed past the top are lost; callers leave room.
void shiftLeft(Wide &wide, uint16_t bits) {
    for (; bits >= DigitBits; bits = static_cast<uint16_t>(bits - DigitBits)) {
        for (uint16_t i = WideDigits - 1; i > 0; --i) {
            wide.digit[i] = wide.digit[i - 1];
        }
        wide.digit[0] = 0;
    }
    if (bits > 0) {
        for (uint16_t i = WideDigits; i-- > 0;) {
            uint32_t below = i > 0 ? wide.digit[i - 1] : 0;
            uint32_t pair = (static_cast<uint32_t>(wide.digit[i]) << 16) | below;
            wide.digit[i] = static_cast<uint16_t>((pair >> (DigitBits - bits)) & 0xFFFF);
        }
    }
}

void increment(Wide &wide) {
    for (uint16_t i = 0; i < WideDigits; ++i) {
        wide.digit[i] = static_cast<uint16_t>(wide.digit[i] + 1);
        if (wide.digit[i] != 0) {
            return;
        }
    }
}

// --- The extended format: significand x 2^exponent, the significand of 64 bits with its top
// bit set (or zero).
const uint16_t SignificandBits = 64;

struct Extended {
    Wide significand;
    int16_t exponent;
};

// value x 2^exponent rounded to the nearest significand, ties to even; inexact says that
// something nonzero lies below value's last bit.
Extended roundToExtended(Wide value, bool inexact, int16_t exponent) {
    const uint16_t kept = SignificandBits + 1;  // the significand and the rounding bit
    uint16_t length = bitLength(value);
    if (length == 0) {
        return Extended{value, 0};
    }
    if (length > kept) {
        uint16_t drop = static_cast<uint16_t>(length - kept);
        inexact = shiftRight(value, drop) || inexact;
        exponent = static_cast<int16_t>(exponent + drop);
    } else if (length < kept) {
        uint16_t room = static_cast<uint16_t>(kept - length);
        shiftLeft(value, room);
        exponent = static_cast<int16_t>(exponent - room);
    }
    bool half = (value.digit[0] & 1) != 0;
    shiftRight(value, 1);
    exponent = static_cast<int16_t>(exponent + 1);
    if (half && (inexact || (value.digit[0] & 1) != 0)) {
        increment(value);
        if (bitLength(value) > SignificandBits) {
            shiftRight(value, 1);
            exponent = static_cast<int16_t>(exponent + 1);
        }
    }
    return Extended{value, exponent};
}

// The low 16 bits of the value truncated toward zero.
uint16_t truncatedLow16(Extended value) {
    if (value.exponent >= static_cast<int16_t>(DigitBits)) {
        return 0;
    }
    if (value.exponent >= 0) {
        return static_cast<uint16_t>(
            (static_cast<uint32_t>(value.significand.digit[0]) << value.exponent) & 0xFFFF);
    }
    uint16_t drop = static_cast<uint16_t>(-value.exponent);
    if (drop >= WideBits) {
        return 0;
    }
    shiftRight(value.significand, drop);
    return value.significand.digit[0];
}

// So that the quotient of the largest dividend by the largest divisor still has more bits than
// the significand and its rounding bit: 2^81 / 65535 > 2^65.
const int16_t QuotientShift = 81;

// --- The dialogue.

// Reads a number in the way both questions share: after a failure the wrong character goes,
// and the read is tried again without a new prompt.
void readAnswer(int32_t &answer) {
    bool failed;
    do {
        failed = !readNumber(answer);
        clearFailure();
        discardChar();
    } while (failed);
}

void readAnswer(uint16_t &answer) {
    bool failed;
    do {
        failed = !readNumber(answer);
        clearFailure();
        discardChar();
    } while (failed);
}

const uint16_t RefreshUnitsPerHz = 100;
const uint16_t NoQuestionUpTo = 70;  // Hz
const uint16_t Text132LimitHz = 70;
const uint16_t Text80x60LimitHz = 100;

struct ConfigurationStep {
    uint16_t slot;
    uint8_t group;
};
const uint8_t GraphicsGroup = 0;
const uint8_t Text80x60Group = 1;
const uint8_t Text132Group = 2;

const ConfigurationStep ConfigurationOrder[RecordSlots] = {
    {9, GraphicsGroup},  {10, GraphicsGroup}, {11, GraphicsGroup}, {12, GraphicsGroup},
    {13, GraphicsGroup}, {14, GraphicsGroup}, {15, GraphicsGroup}, {8, GraphicsGroup},
    {7, GraphicsGroup},  {6, GraphicsGroup},  {5, GraphicsGroup},  {0, Text80x60Group},
    {1, Text132Group},   {2, Text132Group},   {3, Text132Group},   {4, Text132Group},
};

}  // namespace

uint16_t scanRefreshRate(int32_t scanRate, uint16_t verticalTotal) {
    // A total of 0 gives no finite rate; 0 stands for it, as in the editor.
    if (verticalTotal == 0 || scanRate == 0) {
        return 0;
    }
    bool negative = scanRate < 0;
    uint32_t magnitude = static_cast<uint32_t>(scanRate);
    if (negative) {
        magnitude = static_cast<uint32_t>(0) - magnitude;
    }
    Wide dividend = wideFrom(magnitude);
    shiftLeft(dividend, static_cast<uint16_t>(QuotientShift));
    uint16_t remainder = divideSmall(dividend, verticalTotal);
    Extended quotient =
        roundToExtended(dividend, remainder != 0, static_cast<int16_t>(-QuotientShift));
    Wide scaled = quotient.significand;
    multiplySmall(scaled, RefreshUnitsPerHz);
    uint16_t rate = truncatedLow16(roundToExtended(scaled, false, quotient.exponent));
    return negative ? static_cast<uint16_t>(0 - static_cast<uint32_t>(rate)) : rate;
}

uint32_t pixelClockQuotient(uint16_t refreshRate, uint16_t horizontalTotal,
                            uint16_t verticalTotal) {
    Wide product = wideFrom(static_cast<uint32_t>(refreshRate) * horizontalTotal);
    multiplySmall(product, verticalTotal);
    divideSmall(product, RefreshUnitsPerHz);
    return static_cast<uint32_t>(product.digit[0]) |
           (static_cast<uint32_t>(product.digit[1]) << 16);
}

uint32_t refreshQuotient(uint32_t pixelClock, uint16_t horizontalTotal, uint16_t verticalTotal) {
    uint32_t pixelsPerFrame = static_cast<uint32_t>(horizontalTotal) * verticalTotal;
    // No frame, no rate: 0 is shown and stored.
    return pixelsPerFrame == 0 ? 0 : pixelClock / pixelsPerFrame;
}

void configureMode(uint16_t slot, uint16_t limit, int32_t scanRate) {
    loadTiming(slot);
    CrtcRecord &record = driverFile.currentRecord;
    uint16_t rate = scanRefreshRate(scanRate, record.VerticalTotal);
    if (limit < rate) {
        rate = limit;
    }
    record.RefreshRate = rate;
    record.PixelClock = pixelClockQuotient(rate, record.HorizontalTotal, record.VerticalTotal);
    storeRecord(slot);
}

void autoConfigure() {
    consoleWrite("\n");
    consoleWrite("This option allows you to automatically configure all modes, you just\n");
    consoleWrite("need to enter the max horizontal scan rate and the max refresh rate\n");
    consoleWrite("of your monitor and CRTFXCFG.EXE will use the highest possible rates.\n\n");
    consoleWrite("Max. horiz scan rate in kHz: ");
    int32_t scanAnswer = 0;
    readAnswer(scanAnswer);
    // Signed arithmetic modulo 2^32, written out unsigned.
    int32_t scanRate = static_cast<int32_t>((static_cast<uint32_t>(scanAnswer) - 5) * 1000);

    consoleWrite(
        "\nMax. refresh rate in Hz\n(I suggest not to use more than 130 even if your "
        "monitor could display it): ");
    uint16_t maxRefresh = 0;
    readAnswer(maxRefresh);

    uint16_t limits[3] = {maxRefresh, maxRefresh, maxRefresh};
    if (maxRefresh > NoQuestionUpTo) {
        char answer = 0;
        do {
            consoleWrite(
                "\nLimit text modes to 100 Hz for 80x60, 70 Hz for 132x??? (y/n)?\n"
                "(Choose y if you will use TXTSYNC.COM): ");
            readChar(answer);
        } while (answer != 'y' && answer != 'Y' && answer != 'n' && answer != 'N');
        if (answer == 'y' || answer == 'Y') {
            limits[Text132Group] = Text132LimitHz;
            limits[Text80x60Group] = maxRefresh > Text80x60LimitHz ? Text80x60LimitHz : maxRefresh;
        }
    }
    for (uint16_t &limit : limits) {
        limit = static_cast<uint16_t>((static_cast<uint32_t>(limit) * RefreshUnitsPerHz) & 0xFFFF);
    }

    consoleWrite("\n\nConfiguring...");
    for (const ConfigurationStep &step : ConfigurationOrder) {
        configureMode(step.slot, limits[step.group], scanRate);
    }
    consoleWrite("\nDone.\n\n");
}
