// The simulated PC's clock, retrace-paced palette loads, script actions, trace and exits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/devices/sim_fixture.h"

namespace {

// Shared by all the tests here, so a test that fills it sets it back to zero before it ends.
uint8_t palette[256 * 4];

// Loads count entries from entry 0 and returns with the virtual clock standing on the retrace it
// waited for.
void loadAtRetrace(uint16_t count = 5) {
    biosCall(VBE_PALETTE_DATA, VBE_PALETTE_SET_RETRACE, count, 0, palette);
}

class SimClockTest : public testing::Test {
protected:
    SimConfig config;
    // Gives each test a machine with the default settings. A test that changes config calls
    // simReset again to start one with the new values.
    void SetUp() override { simReset(config); }
};

TEST_F(SimClockTest, PaletteLoadsReturnAtTheRetraces) {
    struct Case {
        double hz;
        std::vector<uint64_t> returns;  // floor(k x 1e9 / hz)
    };
    // Each time is worked out from the frame number, not by adding a rounded period: at 60 Hz,
    // twice 16666666 would give 33333332, one short of the second value.
    const Case cases[] = {
        {60.0, {16666666, 33333333, 50000000, 66666666}},
        {70.0, {14285714, 28571428, 42857142, 57142857}},
    };
    for (const Case &c : cases) {
        config.refreshHz = c.hz;
        simReset(config);
        for (uint64_t expected : c.returns) {
            loadAtRetrace();
            EXPECT_EQ(simNowNs(), expected) << c.hz << " Hz";
        }
        EXPECT_EQ(simPaletteLoads(), c.returns.size());
    }
}

TEST_F(SimClockTest, RetracesDoNotDriftOverManyFrames) {
    config.logPorts = false;
    simReset(config);
    // Adding 16666666 ns 600 times would end at 9999999600, 400 ns early, so this catches an error
    // too small to see in a few frames.
    for (int i = 0; i < 600; ++i) {
        loadAtRetrace();
    }
    EXPECT_EQ(simNowNs(), 10000000000ull) << "frame 600 at 60 Hz is at exactly 10 s";
}

TEST_F(SimClockTest, ALoadMadeAtARetraceWaitsForTheNextOne) {
    // With calls costing nothing, the second load starts exactly on the first retrace. Accepting a
    // retrace at the current time would return at once and leave the clock still.
    config.biosCallNs = 0;
    simReset(config);
    loadAtRetrace();
    ASSERT_EQ(simNowNs(), 16666666u);
    loadAtRetrace();
    EXPECT_EQ(simNowNs(), 33333333u) << "strictly after now";
}

TEST_F(SimClockTest, ALoadWaitsOnlyForTheRetraceAfterTheWorkDone) {
    for (int i = 0; i < 200000; ++i) {  // 20 ms of pixels at 100 ns: past the first retrace
        writeVideoByte(0, 0);
    }
    EXPECT_EQ(simNowNs(), 20000000u);
    loadAtRetrace();
    EXPECT_EQ(simNowNs(), 33333333u);
    EXPECT_EQ(simPaletteLoads(), 1u) << "one load, however many retraces passed";
}

TEST_F(SimClockTest, EachKindOfCallCostsItsTime) {
    struct Case {
        const char *what;
        void (*call)();
        uint64_t ns;
    };
    const Case cases[] = {
        {"pixel", [] { writeVideoByte(0, 1); }, 100},
        {"port", [] { portIn(0x80); }, 1000},
        {"bios", [] { biosCall(VBE_CURRENT_MODE); }, 2000},
        {"clock", [] { millisecondsSinceStart(); }, 100},
    };
    // Two calls for each row show that the cost is charged every time: two port reads take 2000
    // ns.
    for (const Case &c : cases) {
        simReset(config);
        c.call();
        c.call();
        EXPECT_EQ(simNowNs(), 2 * c.ns) << c.what;
    }
}

TEST_F(SimClockTest, MillisecondsFollowTheVirtualClock) {
    loadAtRetrace();
    loadAtRetrace();
    loadAtRetrace();
    // The third retrace at 60 Hz is at 50000000 ns. The reading itself costs 100 ns, too little to
    // change the millisecond.
    EXPECT_EQ(millisecondsSinceStart(), 50);
    uint64_t before = simNowNs();
    // Each poll moves the clock on by 100 ns, so the loop gets through the missing millisecond in
    // about 10000 turns. If reading the clock were free, it would never end.
    while (millisecondsSinceStart() < 51) {
    }
    EXPECT_GT(simNowNs(), before) << "a busy loop on the clock always ends";
}

TEST_F(SimClockTest, LoadWritesTheDacDuringTheRetraceAndTracesIt) {
    // Four bytes an entry, in the order blue, green, red, unused. The trace holds three in the
    // order red, green, blue, so 3, 2, 1, 0 becomes 1, 2, 3.
    const uint8_t entries[20] = {3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0, 12, 11, 10, 0, 63, 62, 61, 0};
    std::memcpy(palette, entries, sizeof entries);
    loadAtRetrace();
    ASSERT_EQ(simTrace().size(), 1u);
    const SimTraceEntry &entry = simTrace()[0];
    EXPECT_EQ(entry.kind, SimTraceEntry::PaletteLoad);
    EXPECT_EQ(entry.frame, 1u);
    EXPECT_EQ(entry.timeNs, 16666666u);
    const uint8_t rgb[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 61, 62, 63};
    EXPECT_EQ(std::vector<uint8_t>(entry.dac, entry.dac + 15), std::vector<uint8_t>(rgb, rgb + 15));
    std::memset(palette, 0, sizeof palette);
}

TEST_F(SimClockTest, ARefusedLoadStillWaitsAndCountsButWritesNothing) {
    config.refusePaletteLoad = true;
    simReset(config);
    // Byte 2 is the red of entry 0, so a load that did go through would show as 63 in rgb[0].
    palette[2] = 63;
    EXPECT_EQ(biosCall(VBE_PALETTE_DATA, VBE_PALETTE_SET_RETRACE, 1, 0, palette).ax, VBE_FAILED);
    EXPECT_EQ(simNowNs(), 16666666u);
    EXPECT_EQ(simPaletteLoads(), 1u);
    uint8_t rgb[3];
    simDacEntry(0, rgb);
    EXPECT_EQ(rgb[0], 0);
    palette[2] = 0;
}

TEST_F(SimClockTest, AnImmediateLoadNeitherWaitsNorCounts) {
    biosCall(VBE_PALETTE_DATA, VBE_PALETTE_SET, 5, 0, palette);
    // Only the cost of the BIOS call itself, with no wait for the retrace at 16666666 ns.
    EXPECT_EQ(simNowNs(), 2000u);
    EXPECT_EQ(simPaletteLoads(), 0u);
    EXPECT_TRUE(simTrace().empty());
}

TEST_F(SimClockTest, ActionsRunAfterTheirLoadInTheOrderGiven) {
    std::string order;
    // Given out of load order on purpose: the count decides when an action runs, and the order
    // given decides only between equal counts, here a before b.
    simAtLoads(2, [&] { order += "a"; });
    simAtLoads(1, [&] { order += "c"; });
    simAtLoads(2, [&] { order += "b"; });
    simAtLoads(0, [&] { order += "0"; });
    EXPECT_EQ(order, "0") << "count 0 runs at once";
    loadAtRetrace();
    EXPECT_EQ(order, "0c");
    loadAtRetrace();
    EXPECT_EQ(order, "0cab");
    loadAtRetrace();
    EXPECT_EQ(order, "0cab") << "each runs once";
}

TEST_F(SimClockTest, TriggerWritesAreTracedWithTheirFrame) {
    portOut(LPT1_DATA, 0xFF);
    loadAtRetrace();
    portOut(LPT1_DATA, 0x00);
    EXPECT_EQ(portIn(LPT1_DATA), 0x00) << "the latch reads back";
    // Two writes with the palette load between them. The read of the latch adds no entry.
    ASSERT_EQ(simTrace().size(), 3u);
    EXPECT_EQ(simTrace()[0].kind, SimTraceEntry::TriggerWrite);
    EXPECT_EQ(simTrace()[0].frame, 0u);
    EXPECT_EQ(simTrace()[0].value, 0xFF);
    // The time is taken before the access is charged its 1000 ns, so the first write is at 0 and
    // the later one exactly on the retrace.
    EXPECT_EQ(simTrace()[0].timeNs, 0u);
    EXPECT_EQ(simTrace()[2].frame, 1u);
    EXPECT_EQ(simTrace()[2].value, 0x00);
    EXPECT_EQ(simTrace()[2].timeNs, 16666666u);
}

TEST_F(SimClockTest, UnknownPortsReadFFhAndEveryAccessIsLogged) {
    portOut(0x300, 0x12);
    // Nothing answers at this port, so the 12h just written does not come back.
    EXPECT_EQ(portIn(0x300), 0xFF);
    portOut(LPT1_DATA, 0x5A);
    EXPECT_EQ(portIn(LPT1_DATA), 0x5A);
    ASSERT_EQ(simPortLog().size(), 4u);
    EXPECT_TRUE(simPortLog()[0].write);
    EXPECT_EQ(simPortLog()[0].port, 0x300);
    EXPECT_EQ(simPortLog()[0].value, 0x12);
    EXPECT_FALSE(simPortLog()[1].write);
    EXPECT_EQ(simPortLog()[1].value, 0xFF) << "reads are logged with the value returned";
    EXPECT_EQ(simPortLog()[3].value, 0x5A);

    config.logPorts = false;
    simReset(config);
    portIn(0x300);
    EXPECT_TRUE(simPortLog().empty());
}

TEST_F(SimClockTest, ARunPastTheTimeLimitHangs) {
    // 40 ms lies between the second retrace at 33.3 ms and the third at 50 ms, so two loads pass
    // and the next throws.
    config.maxSimulatedNs = 40000000;
    simReset(config);
    loadAtRetrace();
    loadAtRetrace();
    EXPECT_THROW(loadAtRetrace(), SimHang) << "the third retrace is at 50 ms";
}

TEST_F(SimClockTest, ResetStartsAFreshMachine) {
    // Disturbs the mode, clock, traces, latch, keyboard and console first, so that each check
    // after the reset has something to find cleared.
    biosCall(VBE_SET_MODE, 0x101);
    loadAtRetrace();
    portOut(LPT1_DATA, 1);
    simPressKey('x');
    consoleWrite("hello");
    simReset(config);
    EXPECT_EQ(simNowNs(), 0u);
    EXPECT_EQ(simCurrentMode(), 0x0003);
    EXPECT_EQ(simPaletteLoads(), 0u);
    EXPECT_TRUE(simTrace().empty());
    EXPECT_TRUE(simPortLog().empty());
    EXPECT_TRUE(simBiosLog().empty());
    EXPECT_FALSE(keyAvailable());
    EXPECT_EQ(simConsoleOutput(), "");
    // Comes last because this read would itself add to the port log and move the clock.
    EXPECT_EQ(portIn(LPT1_DATA), 0);
}

// exitProgram leaves by throwing SimExit, so no return follows it. simRunProgram turns that into
// the exit code, while a direct call lets it through to the caller.
int exitsWithSeven(int argc, char **argv) {
    consoleWrite(argv[argc - 1]);
    exitProgram(7);
}

int returnsArgumentCount(int argc, char **) {
    return argc;
}

TEST_F(SimClockTest, ProgramsEndByExitOrReturn) {
    EXPECT_EQ(simRunProgram(exitsWithSeven, {"prog", "bye"}), 7);
    EXPECT_EQ(simConsoleOutput(), "bye");
    // The count includes the program name, as in a real argv.
    EXPECT_EQ(simRunProgram(returnsArgumentCount, {"prog", "a", "b"}), 3);
    EXPECT_THROW(exitProgram(2), SimExit);
}

TEST_F(SimClockTest, ConsoleInputIsScriptedThenEnds) {
    simSetConsoleInput("a\n");
    EXPECT_EQ(consoleReadChar(), 'a');
    EXPECT_EQ(consoleReadChar(), '\n');
    EXPECT_EQ(consoleReadChar(), -1);
}

TEST_F(SimClockTest, BiosDataAreaHoldsTheComTable) {
    config.comTable[0] = 0x3F8;
    // A zero entry keeps its place in the table, so the ports after it do not move up.
    config.comTable[1] = 0;
    config.comTable[2] = 0x3E8;
    config.comTable[3] = 0x2E8;
    simReset(config);
    const uint16_t expected[4] = {0x3F8, 0, 0x3E8, 0x2E8};
    for (uint16_t n = 0; n < 4; ++n) {
        // Entries are words, two bytes apart: entry 2 is at offset 4 from the start of the table.
        EXPECT_EQ(readBiosDataWord(BDA_COM_PORTS + 2 * n), expected[n]);
        EXPECT_EQ(readFarWord(BIOS_DATA_SEGMENT, BDA_COM_PORTS + 2 * n), expected[n]);
    }
}

TEST_F(SimClockTest, AllocationStopsAtTheLimitAndZeroFills) {
    config.allocationLimitBytes = 1000;
    simReset(config);
    uint8_t *first = static_cast<uint8_t *>(allocateZeroed(600, 1));
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(first[i], 0);
    }
    // The refused request takes nothing from the allowance, or the 400 bytes asked for next would
    // not fit.
    EXPECT_EQ(allocateZeroed(100, 5), nullptr) << "600 + 500 passes 1000";
    void *second = allocateZeroed(40, 10);
    EXPECT_NE(second, nullptr) << "600 + 400 is exactly the limit";
    EXPECT_EQ(simBlocksOutstanding(), 2u);
    releaseBlock(first);
    // Releasing null is allowed and leaves the count of blocks alone.
    releaseBlock(nullptr);
    EXPECT_EQ(simBlocksOutstanding(), 1u);
    // Releasing the first block gave back its 600 bytes: 400 are still held, and 400 + 500 stays
    // under 1000.
    EXPECT_NE(allocateZeroed(500, 1), nullptr);
    int notFromTheAllocator = 0;
    EXPECT_THROW(releaseBlock(&notFromTheAllocator), SimFault);
}

TEST_F(SimClockTest, MathsIsDoublePrecision) {
    // The comparison allows only a few units in the last place of a double, so a result rounded to
    // float would fail.
    EXPECT_DOUBLE_EQ(squareRoot(2.0), 1.4142135623730951);
    EXPECT_DOUBLE_EQ(arcSine(1.0), 1.5707963267948966);
}

}  // namespace
