// The host platform's own arithmetic and tables: retrace clock, line settings, key bytes, the
// index image through the DAC, placement of an unscaled image, machine settings.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop/clock.h"
#include "platform/desktop/display.h"
#include "platform/desktop/host.h"
#include "platform/desktop/keyboard.h"
#include "platform/desktop/retrace_clock.h"
#include "platform/desktop/run_report.h"
#include "platform/desktop/uart_host.h"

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
    retraceClockFlipped(clock, 16666666 + 100, false);  // just after its retrace: on time
    EXPECT_EQ(clock.missed, 0u);
    EXPECT_EQ(retraceClaimNext(clock, 16666666 + 200), 33333333);
    // held up past retrace 3: that retrace showed the old picture
    retraceClockFlipped(clock, 50000009, false);
    EXPECT_EQ(clock.missed, 1u);
    // the next load waits for retrace 4 and the miss is not counted again
    EXPECT_EQ(retraceClaimNext(clock, 50000010), 66666666);
    EXPECT_EQ(clock.missed, 1u);
}

// A draw between two loads (the start-up's, a redraw) lengthens its phase by design: the
// retraces it holds, up to the flip that first shows the new image, are the draw's; only what
// passes after that flip is a missed retrace.
TEST(RetraceClock, RetracesHeldByADrawAreNotMissed) {
    RetraceClock clock;
    retraceClockStart(clock, Hz60, 0);
    EXPECT_EQ(retraceClaimNext(clock, 0), 16666666);
    retraceClockFlipped(clock, 16666666 + 100, false);
    // a 20 ms draw and its upload: retrace 2 passes during it
    retraceClockDrew(clock, 16666666 + 20000000);
    EXPECT_EQ(retraceClaimNext(clock, 16666666 + 20000100), 50000000);
    // the flip that shows the draw comes past retrace 4: still the draw's
    retraceClockFlipped(clock, 66666666 + 100, true);
    EXPECT_EQ(clock.missed, 0u);
    EXPECT_EQ(clock.drawn, 2u);
    // the next load, with no draw, flips late past retrace 6: a real miss
    EXPECT_EQ(retraceClaimNext(clock, 66666666 + 200), 83333333);
    retraceClockFlipped(clock, 100000000 + 100, false);
    EXPECT_EQ(clock.missed, 1u);
    EXPECT_EQ(clock.drawn, 2u);
}

// A display under vsync with a known schedule: frame i shown at retrace shownAt[i] of a display
// whose true rate may differ from the reported one, each flip returning some time after its
// retrace. The grid must find exactly the retraces that passed without a new picture.
struct Schedule {
    std::vector<int64_t> flipNs;
    int64_t lost = 0;
};

// A small generator of our own: the same schedule on every machine.
uint32_t nextRandom(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

Schedule scheduleOf(double trueHz, int frames, int lostOneIn, double mostLatencyShare,
                    uint32_t seed) {
    Schedule schedule;
    double periodNs = 1e9 / trueHz;
    int64_t retrace = 10;
    for (int i = 0; i < frames; ++i) {
        if (i > 0) {
            bool lost = lostOneIn > 0 && nextRandom(seed) % static_cast<uint32_t>(lostOneIn) == 0;
            int64_t step = lost ? 1 + static_cast<int64_t>(nextRandom(seed) % 3) : 0;
            retrace += 1 + step;
            schedule.lost += step;
        }
        double latency = mostLatencyShare * periodNs * (nextRandom(seed) % 1000) / 1000.0;
        schedule.flipNs.push_back(static_cast<int64_t>(retrace * periodNs + latency) + 5000000);
    }
    return schedule;
}

int64_t gridCount(const std::vector<int64_t> &flips, uint32_t reportedMilliHz) {
    FlipGrid grid;
    flipGridStart(grid, reportedMilliHz);
    int64_t lost = 0;
    for (int64_t flip : flips) {
        lost += flipGridPlace(grid, flip);
    }
    return lost;
}

TEST(FlipGrid, CountsTheRetracesOfAKnownScheduleExactly) {
    struct Case {
        const char *name;
        double trueHz;
        uint32_t reportedMilliHz;
        int lostOneIn;            // 0: none lost
        double mostLatencyShare;  // of a period, after the retrace
    };
    const Case cases[] = {
        {"steady", 60.0, Hz60, 0, 0.05},
        {"a few lost", 60.0, Hz60, 50, 0.05},
        // returns spread over 40 % of a period: intervals from 0.6 to 1.4 periods and more,
        // each told by its place on the grid, not by its length
        {"jittery returns", 60.0, Hz60, 4, 0.4},
        {"many lost", 100.0, 100000, 2, 0.2},
        // the display's true rate off the reported one, as an integer rate report leaves it
        {"59.94 Hz reported as 60", 59.94, Hz60, 30, 0.1},
        {"60 Hz reported as 59", 60.0, 59000, 30, 0.1},
        {"1.5 % fast", 60.9, Hz60, 10, 0.1},
        {"1.5 % slow", 59.1, Hz60, 10, 0.1},
        // a thread held up after its flip returns late while its picture came on time
        {"late returns", 60.0, Hz60, 20, 0.7},
    };
    uint32_t seed = 1;
    for (const Case &c : cases) {
        Schedule schedule = scheduleOf(c.trueHz, 20000, c.lostOneIn, c.mostLatencyShare, ++seed);
        EXPECT_EQ(gridCount(schedule.flipNs, c.reportedMilliHz), schedule.lost) << c.name;
    }
}

// Intervals of 1.3 to 1.35 periods each round to one period: counted one by one they lose
// nothing. Here a compositor returns each flip up to three quarters of a period after its
// retrace while every third frame loses one: the grid finds each of them.
TEST(FlipGrid, IntervalsALittleLongerThanAPeriodAddUp) {
    const double PeriodNs = 1e9 / 60;
    const int64_t steps[] = {2, 1, 1};  // into frames 3k, 3k + 1, 3k + 2
    const double latencies[] = {0.05, 0.4, 0.75};
    std::vector<int64_t> flips;
    int64_t retrace = 0;
    int64_t lost = 0;
    for (int i = 0; i <= 233; ++i) {
        if (i > 0) {
            retrace += steps[i % 3];
            lost += steps[i % 3] - 1;
        }
        flips.push_back(static_cast<int64_t>((retrace + latencies[i % 3]) * PeriodNs));
    }
    for (size_t i = 1; i < flips.size(); ++i) {
        double interval = (flips[i] - flips[i - 1]) / PeriodNs;
        ASSERT_TRUE(interval > 1.29 && interval < 1.36) << "interval " << i << ": " << interval;
    }
    EXPECT_EQ(gridCount(flips, Hz60), lost);
    EXPECT_EQ(lost, 77);
}

// The report's rates are those of the stimulus's frames, after the first trigger byte: the
// start-up's two loads come quickly one after the other and are no rate at all.
TEST(RunReport, TheStartUpsLoadsAreNoFramesOfTheStimulus) {
    const int64_t PeriodNs = 10000000;
    reportReset();
    reportFrame(1, 1000, true);
    reportFrame(2, 1000 + 4500000, false);  // 222 Hz, were it counted
    std::string json = reportJson({"a fatal exit", 1});
    EXPECT_NE(json.find("\"measured_hz\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"count\": 0}"), std::string::npos) << json;
    reportCountFromHere();
    for (uint64_t frame = 3; frame <= 12; ++frame) {
        reportFrame(frame, 20000000 + static_cast<int64_t>(frame) * PeriodNs, false);
    }
    json = reportJson({"Escape", 0});
    EXPECT_NE(json.find("\"frames\": 12,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"measured_hz\": 100.0000,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"count\": 9}"), std::string::npos) << json;
    reportReset();
}

TEST(FlipGrid, TwoFlipsNeverShareARetraceAndTheFirstLosesNone) {
    FlipGrid grid;
    flipGridStart(grid, Hz60);
    EXPECT_EQ(flipGridPlace(grid, 1000000000), 0);
    EXPECT_EQ(flipGridPlace(grid, 1000000000 + 2000000), 0);  // a driver that did not wait
    EXPECT_EQ(grid.lastIndex, 1);
    EXPECT_EQ(flipGridPlace(grid, 1000000000 + 3 * 16666667), 1);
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
        {"--display-mode=crt", "--display-mode needs native or switch"},
        {"--display-mode", "--display-mode needs a value"},
        {"--photodiode=top", "--photodiode needs CORNER or CORNER,SIZE"},
        {"--photodiode=top-left,0", "--photodiode needs CORNER or CORNER,SIZE"},
        {"--photodiode=top-left,4097", "--photodiode needs CORNER or CORNER,SIZE"},
        {"--photodiode=top-left,", "--photodiode needs CORNER or CORNER,SIZE"},
        {"--photodiode=top-left,-5", "--photodiode needs CORNER or CORNER,SIZE"},
        {"--photodiode=top-left,64,1", "--photodiode needs CORNER or CORNER,SIZE"},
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

// A second value would replace the first without a word: refused, as the planner refuses it;
// a setting whose name begins another's is no repeat of it.
TEST(MachineSettings, ASettingGivenTwiceIsRefused) {
    struct Case {
        std::vector<std::string> given;
        const char *repeated;  // nullptr: accepted
    };
    const Case cases[] = {
        {{"--report=a.json", "--report=b.json"}, "--report"},
        {{"--serial=/dev/ttyS0", "--refresh=60", "--serial=/dev/ttyS1"}, "--serial"},
        {{"--photodiode=top-left", "--photodiode=top-right,10"}, "--photodiode"},
        {{"--windowed", "--windowed"}, "--windowed"},
        {{"--display=0", "--display-refresh=60", "--display-mode=switch"}, nullptr},
        {{"--refresh=60", "--trigger-serial=/dev/ttyACM0", "--serial=/dev/ttyS0"}, nullptr},
    };
    for (const Case &c : cases) {
        std::vector<std::string> words = c.given;
        words.insert(words.end(), {"--", "-width", "640"});
        Arguments arguments(words);
        HostSettings settings;
        HostOptionResult result =
            parseHostOptions(arguments.count(), arguments.pointers.data(), settings);
        if (c.repeated == nullptr) {
            EXPECT_TRUE(result.ok) << result.error;
        } else {
            EXPECT_FALSE(result.ok) << c.repeated;
            EXPECT_EQ(result.error, std::string("machine setting ") + c.repeated +
                                        " is given twice: give each once");
        }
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

TEST(MachineSettings, TheDisplayModeAndThePhotodiodePatch) {
    struct Case {
        std::vector<const char *> arguments;
        bool switchMode;
        const char *corner;
        int32_t size;
    };
    const Case cases[] = {
        {{}, false, "", 64},  // native, no patch: the defaults
        {{"--display-mode=native"}, false, "", 64},
        {{"--display-mode=switch"}, true, "", 64},
        {{"--photodiode=bottom-right"}, false, "bottom-right", 64},
        {{"--photodiode=top-left,1", "--display-mode=switch"}, true, "top-left", 1},
        {{"--photodiode=bottom-left,4096"}, false, "bottom-left", 4096},
        {{"--photodiode=top-right,0100"}, false, "top-right", 100},  // decimal: pixels, not C
    };
    for (const Case &c : cases) {
        std::vector<const char *> all = c.arguments;
        all.push_back("-width");
        Arguments arguments(std::vector<std::string>(all.begin(), all.end()));
        HostSettings settings;
        HostOptionResult result =
            parseHostOptions(arguments.count(), arguments.pointers.data(), settings);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(settings.switchMode, c.switchMode);
        EXPECT_EQ(settings.photodiode, c.corner);
        EXPECT_EQ(settings.photodiodeSize, c.size);
        // the record's header lists them as given
        EXPECT_EQ(settings.givenSettings.size(), c.arguments.size());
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
    for (const char *name :
         {"--serial=", "--parport=", "--trigger-file=", "--display=", "--windowed",
          "--refresh=", "--realtime", "Non existing port !", "--trigger-serial=", "--report=",
          "--display-refresh=", "--display-mode=native|switch", "--photodiode=CORNER[,SIZE]"}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
}

}  // namespace
