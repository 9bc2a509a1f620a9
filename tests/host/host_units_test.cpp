// The host platform's own arithmetic and tables: retrace clock, line settings, key bytes, the
// index image through the DAC, placement of an unscaled image, machine settings.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_internal.h"

namespace {

const uint32_t Hz60 = 60000;  // millihertz

TEST(RetraceClock, DeadlinesAreAbsoluteMultiplesOfThePeriod) {
    struct Case {
        uint32_t milliHz;
        int64_t index;
        int64_t offsetNs;
    };
    const Case cases[] = {
        {Hz60, 1, 16666666},
        {Hz60, 2, 33333333},
        {Hz60, 60, 1000000000},                // a whole second: no rounding carried over
        {Hz60, 10000 * 60, 10000000000000LL},  // ten thousand seconds later, still exact
        {75000, 1, 13333333},
        {59940, 1000, 16683350016LL},  // 59.94 Hz
    };
    for (const Case &c : cases) {
        RetraceClock clock;
        retraceClockStart(clock, c.milliHz, 5000);
        EXPECT_EQ(retraceDeadline(clock, c.index), 5000 + c.offsetNs)
            << c.milliHz << " mHz, retrace " << c.index;
    }
}

TEST(RetraceClock, ClaimsTheNextRetraceAndCountsTheSkippedOnes) {
    RetraceClock clock;
    retraceClockStart(clock, Hz60, 0);
    // a load at the clock's start waits for retrace 1
    EXPECT_EQ(retraceClaimNext(clock, 0), 16666666);
    // the next load arrives just after that retrace: retrace 2, nothing missed
    EXPECT_EQ(retraceClaimNext(clock, 16666667), 33333333);
    EXPECT_EQ(clock.missed, 0u);
    // a load exactly at a retrace's time waits for the one after it
    EXPECT_EQ(retraceClaimNext(clock, 33333333), 50000000);
    // a frame late by two and a half periods: retraces 4 and 5 pass without a load
    EXPECT_EQ(retraceClaimNext(clock, 50000000 + 41666666), 100000000);
    EXPECT_EQ(clock.missed, 2u);
    // two loads in the same frame take two retraces, never the same one twice
    int64_t first = retraceClaimNext(clock, 100000001);
    int64_t second = retraceClaimNext(clock, 100000002);
    EXPECT_EQ(first, 116666666);
    EXPECT_EQ(second, 133333333);
    EXPECT_EQ(clock.missed, 2u);
}

TEST(RetraceClock, AFlipPastTheNextRetraceMissesItOnceOnly) {
    RetraceClock clock;
    retraceClockStart(clock, Hz60, 0);
    EXPECT_EQ(retraceClaimNext(clock, 0), 16666666);
    retraceClockFlipped(clock, 16666666 + 100);  // just after its retrace: on time
    EXPECT_EQ(clock.missed, 0u);
    EXPECT_EQ(retraceClaimNext(clock, 16666666 + 200), 33333333);
    // held up past retrace 3: that retrace showed the old picture
    retraceClockFlipped(clock, 50000009);
    EXPECT_EQ(clock.missed, 1u);
    // the next load waits for retrace 4 and the miss is not counted again
    EXPECT_EQ(retraceClaimNext(clock, 50000010), 66666666);
    EXPECT_EQ(clock.missed, 1u);
}

// A draw between two loads (the start-up's, a redraw) lengthens its phase by design: the
// retraces it held are the draw's, and only what passes after it is a missed retrace.
TEST(RetraceClock, RetracesHeldByADrawAreNotMissed) {
    RetraceClock clock;
    retraceClockStart(clock, Hz60, 0);
    EXPECT_EQ(retraceClaimNext(clock, 0), 16666666);
    retraceClockFlipped(clock, 16666666 + 100);
    // a 20 ms draw: retrace 2 passes during it
    retraceClockDrew(clock, 16666666 + 20000000);
    EXPECT_EQ(retraceClaimNext(clock, 16666666 + 20000100), 50000000);
    retraceClockFlipped(clock, 50000000 + 100);
    EXPECT_EQ(clock.missed, 0u);
    EXPECT_EQ(clock.drawn, 1u);
    // the conversion after the draw runs past retrace 4: that one is a real miss
    retraceClockDrew(clock, 50000000 + 200);
    EXPECT_EQ(clock.drawn, 1u);
    EXPECT_EQ(retraceClaimNext(clock, 66666666 + 10), 83333333);
    EXPECT_EQ(clock.missed, 1u);
    EXPECT_EQ(clock.drawn, 1u);
}

TEST(RetraceClock, UnderVsyncTheIntervalBetweenFlipsTellsTheMissedRetraces) {
    struct Case {
        int64_t intervalNs;
        uint32_t milliHz;
        int64_t passed;
    };
    const Case cases[] = {
        {16666666, Hz60, 0},  // one period
        {23000000, Hz60, 0},  // a late flip, still its own retrace's picture
        {26000000, Hz60, 1},  // past the middle of the next period: that retrace was missed
        {33333333, Hz60, 1},   {50000000, Hz60, 2},
        {8000000, Hz60, 0},  // an early return (a driver that does not wait)
        {10000000, 100000, 0}, {20000000, 100000, 1},
        {16683350, 59940, 0},  // 59.94 Hz
    };
    for (const Case &c : cases) {
        EXPECT_EQ(retracesPassedUnder(c.intervalNs, c.milliHz), c.passed)
            << c.intervalNs << " ns at " << c.milliHz << " mHz";
    }
}

TEST(RetraceClock, SleepReturnsNoEarlierThanTheDeadline) {
    int64_t deadline = monotonicNs() + 3000000;
    sleepUntilNs(deadline);
    EXPECT_GE(monotonicNs(), deadline);
}

TEST(LineSettings, LineControlAndDivisorGiveTheTermiosLine) {
    struct Case {
        uint8_t lcr;
        uint16_t divisor;
        uint32_t baud;
        uint8_t dataBits;
        char parity;
        uint8_t stopBits;
    };
    const Case cases[] = {
        {0x03, 12, 9600, 8, 'N', 1},  // patrev's line
        {0x00, 1, 115200, 5, 'N', 1}, {0x1F, 6, 19200, 8, 'E', 2}, {0x0A, 96, 1200, 7, 'O', 1},
        {0x2B, 12, 9600, 8, 'M', 1},   // stick parity, even bit clear: mark
        {0x3B, 12, 9600, 8, 'S', 1},   // stick parity, even bit set: space
        {0x83, 12, 9600, 8, 'N', 1},   // DLAB does not change the line
        {0x03, 1047, 110, 8, 'N', 1},  // 110.03 baud: the standard 110
        {0x03, 7, 19200, 8, 'N', 1},   // 16457 baud: the nearest standard rate
        {0x03, 0, 50, 8, 'N', 1},      // divisor 0 is 65536: under 2 baud, the slowest rate
    };
    for (const Case &c : cases) {
        LineSettings settings = lineSettingsFrom(c.lcr, c.divisor);
        SCOPED_TRACE(testing::Message() << "LCR " << int(c.lcr) << " divisor " << c.divisor);
        EXPECT_EQ(settings.baud, c.baud);
        EXPECT_EQ(settings.dataBits, c.dataBits);
        EXPECT_EQ(settings.parity, c.parity);
        EXPECT_EQ(settings.stopBits, c.stopBits);
    }
}

TEST(KeyBytes, KeysWithoutTextGiveTheBytesOfTheBiosBuffer) {
    struct Case {
        SDL_Keycode key;
        uint16_t modifiers;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {SDLK_ESCAPE, KMOD_NONE, {27}},
        {SDLK_RETURN, KMOD_NONE, {13}},
        {SDLK_KP_ENTER, KMOD_NUM, {13}},
        {SDLK_BACKSPACE, KMOD_NONE, {8}},
        {SDLK_TAB, KMOD_NONE, {9}},
        {SDLK_TAB, KMOD_LSHIFT, {0, 0x0F}},
        {SDLK_F1, KMOD_NONE, {0, 0x3B}},
        {SDLK_F10, KMOD_NONE, {0, 0x44}},
        {SDLK_F1, KMOD_RSHIFT, {0, 0x54}},
        {SDLK_F2, KMOD_LCTRL, {0, 0x5F}},
        {SDLK_F3, KMOD_LALT, {0, 0x6A}},
        {SDLK_F11, KMOD_NONE, {0, 0x85}},
        {SDLK_F12, KMOD_NONE, {0, 0x86}},
        {SDLK_UP, KMOD_NONE, {0, 0x48}},
        {SDLK_DOWN, KMOD_NONE, {0, 0x50}},
        {SDLK_LEFT, KMOD_NONE, {0, 0x4B}},
        {SDLK_RIGHT, KMOD_NONE, {0, 0x4D}},
        {SDLK_HOME, KMOD_NONE, {0, 0x47}},
        {SDLK_END, KMOD_NONE, {0, 0x4F}},
        {SDLK_PAGEUP, KMOD_NONE, {0, 0x49}},
        {SDLK_PAGEDOWN, KMOD_NONE, {0, 0x51}},
        {SDLK_INSERT, KMOD_NONE, {0, 0x52}},
        {SDLK_DELETE, KMOD_NONE, {0, 0x53}},
        {SDLK_LEFT, KMOD_LCTRL, {0, 0x73}},
        {SDLK_KP_8, KMOD_NONE, {0, 0x48}},  // keypad without Num Lock: cursor up
        {SDLK_KP_PERIOD, KMOD_NONE, {0, 0x53}},
        {SDLK_KP_8, KMOD_NUM, {}},  // with Num Lock the digit comes as text
        {SDLK_c, KMOD_LCTRL, {3}},
        {SDLK_a, KMOD_NONE, {}},  // letters come as text
        {SDLK_LSHIFT, KMOD_LSHIFT, {}},
    };
    for (const Case &c : cases) {
        uint8_t bytes[2] = {0xEE, 0xEE};
        int count = translateKeyDown(c.key, c.modifiers, bytes);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + count), c.bytes)
            << SDL_GetKeyName(c.key) << " modifiers " << c.modifiers;
    }
}

TEST(KeyBytes, TypedTextGivesItsAsciiByteOrNothing) {
    struct Case {
        const char *text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"a", {'a'}}, {"D", {'D'}}, {"+", {'+'}},     {"-", {'-'}},
        {" ", {' '}}, {"~", {'~'}}, {"\xC3\xA9", {}},  // e acute: not in ASCII
        {"\x7F", {}}, {"ab", {}},                      // never more than one character per event
    };
    for (const Case &c : cases) {
        uint8_t bytes[2];
        int count = translateText(c.text, bytes);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + count), c.bytes) << c.text;
    }
}

TEST(IndexImage, ConvertsThroughTheSixBitDacRowByRow) {
    uint8_t dac[256 * 3] = {};
    const uint8_t entries[4][3] = {{0, 0, 0}, {63, 63, 63}, {63, 0, 63}, {32, 16, 1}};
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 3; ++c) {
            dac[3 * i + c] = entries[i][c];
        }
    }
    dac[3 * 200] = 0xFF;  // bits above the six are not the DAC's
    uint32_t lookup[256];
    buildDacLookup(dac, lookup);
    EXPECT_EQ(lookup[0], 0xFF000000u);
    EXPECT_EQ(lookup[1], 0xFFFFFFFFu);
    EXPECT_EQ(lookup[2], 0xFFFF00FFu);
    EXPECT_EQ(lookup[3], 0xFF824104u);  // rounded: 32 -> 130, 16 -> 65, 1 -> 4
    EXPECT_EQ(lookup[200], 0xFFFF0000u);

    // 3 x 2 pixels in rows of 4 bytes (padding 9), into rows of 5 pixels
    const uint8_t indices[8] = {0, 1, 2, 9, 3, 2, 1, 9};
    std::vector<uint32_t> pixels(10, 0x12345678u);
    convertIndexImage(indices, 4, 3, 2, lookup, pixels.data(), 5);
    const std::vector<uint32_t> expected = {
        lookup[0], lookup[1], lookup[2], 0x12345678u, 0x12345678u,
        lookup[3], lookup[2], lookup[1], 0x12345678u, 0x12345678u,
    };
    EXPECT_EQ(pixels, expected);
}

TEST(Placement, UnscaledImageIsCentredOnTheOutput) {
    struct Case {
        int32_t width, height, outputWidth, outputHeight, x, y;
    };
    const Case cases[] = {
        {1024, 768, 1024, 768, 0, 0},
        {640, 480, 1024, 768, 192, 144},
        {800, 600, 1920, 1080, 560, 240},
        {1600, 1200, 1280, 1024, -160, -88},  // larger than the output: cropped evenly
        {641, 481, 1024, 768, 191, 143},
    };
    for (const Case &c : cases) {
        Placement placement = centreImage(c.width, c.height, c.outputWidth, c.outputHeight);
        EXPECT_EQ(placement.x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(placement.y, c.y) << c.width << "x" << c.height;
    }
}

struct Arguments {
    std::vector<std::string> storage;
    std::vector<char *> pointers;
    explicit Arguments(std::vector<std::string> words) : storage(std::move(words)) {
        storage.insert(storage.begin(), "patrev");
        for (std::string &word : storage) {
            pointers.push_back(&word[0]);
        }
        pointers.push_back(nullptr);
    }
    int count() const { return static_cast<int>(storage.size()); }
};

TEST(MachineSettings, LeadingDoubleDashArgumentsAreTheMachinesAndTheRestPatrevs) {
    Arguments arguments({"--serial=/dev/ttyUSB0", "--parport=/dev/parport1", "--windowed",
                         "--refresh=75", "--display=1", "--realtime", "-width", "800",
                         "--serial=x"});
    HostSettings settings;
    HostOptionResult result =
        parseHostOptions(arguments.count(), arguments.pointers.data(), settings);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.help);
    EXPECT_EQ(result.programArgumentsStart, 7);  // "-width": patrev's from here on, untouched
    EXPECT_EQ(settings.serialDevice, "/dev/ttyUSB0");
    EXPECT_EQ(settings.parportDevice, "/dev/parport1");
    EXPECT_TRUE(settings.windowed);
    EXPECT_DOUBLE_EQ(settings.refreshHz, 75.0);
    EXPECT_EQ(settings.displayIndex, 1);
    EXPECT_TRUE(settings.realtime);
    EXPECT_TRUE(settings.triggerFile.empty());
}

TEST(MachineSettings, WhereThePatrevArgumentsStart) {
    struct Case {
        std::vector<std::string> words;
        int start;
    };
    const Case cases[] = {
        {{}, 1},
        {{"-pattern", "2"}, 1},
        {{"--windowed"}, 2},
        {{"--", "--windowed"}, 2},  // after a lone -- everything is patrev's
        {{"--windowed", "--", "-size", "10"}, 3},
        {{"--trigger-file=t.bin", "-mode", "1"}, 2},
    };
    for (const Case &c : cases) {
        Arguments arguments(c.words);
        HostSettings settings;
        HostOptionResult result =
            parseHostOptions(arguments.count(), arguments.pointers.data(), settings);
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.programArgumentsStart, c.start) << testing::PrintToString(c.words);
    }
}

TEST(MachineSettings, BadSettingsAreRefusedWithTheirName) {
    struct Case {
        const char *argument;
        const char *inMessage;
    };
    const Case cases[] = {
        {"--serial", "--serial needs a value"},
        {"--serial=", "--serial needs a value"},
        {"--windowed=yes", "--windowed takes no value"},
        {"--realtime=1", "--realtime takes no value"},
        {"--refresh=0", "--refresh needs a rate"},
        {"--refresh=2000", "--refresh needs a rate"},
        {"--refresh=fast", "--refresh needs a rate"},
        {"--display=-1", "--display needs a display number"},
        {"--display=1.5", "--display needs a display number"},
        {"--serail=/dev/ttyS0", "unknown machine setting --serail"},
        {"--trigger-serial=", "--trigger-serial needs a value"},
        {"--trigger-serial=/dev/ttyACM0,", "--trigger-serial needs DEVICE or DEVICE,BAUD"},
        {"--trigger-serial=/dev/ttyACM0,12345", "--trigger-serial needs DEVICE or DEVICE,BAUD"},
        {"--trigger-serial=,9600", "--trigger-serial needs DEVICE or DEVICE,BAUD"},
        {"--report", "--report needs a value"},
        {"--display-refresh=0", "--display-refresh needs a rate"},
        {"--display-refresh=sixty", "--display-refresh needs a rate"},
        // strtod reads these, and a NaN passes every range check
        {"--display-refresh=nan", "--display-refresh needs a rate"},
        {"--display-refresh=inf", "--display-refresh needs a rate"},
        {"--refresh=nan", "--refresh needs a rate"},
        {"--refresh=-nan", "--refresh needs a rate"},
        {"--refresh=NAN(0x1)", "--refresh needs a rate"},
        {"--refresh=infinity", "--refresh needs a rate"},
        {"--refresh=-inf", "--refresh needs a rate"},
        {"--display=nan", "--display needs a display number"},
        {"--display=inf", "--display needs a display number"},
        {"--display=1e30", "--display needs a display number"},
        {"--trigger-serial=/dev/ttyACM0,99999999999999999999",
         "--trigger-serial needs DEVICE or DEVICE,BAUD"},
    };
    for (const Case &c : cases) {
        Arguments arguments({c.argument, "-width", "640"});
        HostSettings settings;
        HostOptionResult result =
            parseHostOptions(arguments.count(), arguments.pointers.data(), settings);
        EXPECT_FALSE(result.ok) << c.argument;
        EXPECT_NE(result.error.find(c.inMessage), std::string::npos) << result.error;
    }
}

TEST(MachineSettings, TheSerialTriggerInterfaceTakesAnOptionalRate) {
    struct Case {
        const char *argument;
        const char *device;
        uint32_t baud;
    };
    const Case cases[] = {
        {"--trigger-serial=/dev/ttyACM0", "/dev/ttyACM0", 115200},
        {"--trigger-serial=/dev/ttyUSB1,9600", "/dev/ttyUSB1", 9600},
        {"--trigger-serial=/dev/ttyUSB1,921600", "/dev/ttyUSB1", 921600},
        // a comma inside a device name is part of it
        {"--trigger-serial=/dev/serial/by-id/usb-Lab,_Inc-if00",
         "/dev/serial/by-id/usb-Lab,_Inc-if00", 115200},
    };
    for (const Case &c : cases) {
        Arguments arguments({c.argument, "--parport=/dev/parport0", "--trigger-file=t",
                             "--report=r.json", "--display-refresh=59.94"});
        HostSettings settings;
        HostOptionResult result =
            parseHostOptions(arguments.count(), arguments.pointers.data(), settings);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(settings.triggerSerialDevice, c.device);
        EXPECT_EQ(settings.triggerSerialBaud, c.baud) << c.argument;
        // named together, each kept
        EXPECT_EQ(settings.parportDevice, "/dev/parport0");
        EXPECT_EQ(settings.triggerFile, "t");
        EXPECT_EQ(settings.reportFile, "r.json");
        EXPECT_DOUBLE_EQ(settings.displayRefreshHz, 59.94);
    }
}

TEST(MachineSettings, HelpIsAskedForAndNamesEverySetting) {
    Arguments arguments({"--help"});
    HostSettings settings;
    HostOptionResult result =
        parseHostOptions(arguments.count(), arguments.pointers.data(), settings);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.help);
    std::string help = hostHelpText();
    for (const char *name : {"--serial=", "--parport=", "--trigger-file=", "--display=",
                             "--windowed", "--refresh=", "--realtime", "Non existing port !",
                             "--trigger-serial=", "--report=", "--display-refresh="}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
}

}  // namespace
