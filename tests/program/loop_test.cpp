// The stimulation loop seen from outside: palette and trigger per frame, keys, serial lines.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/program/program_fixture.h"

namespace {

// The loop's frames start after the two loads of start-up.
const uint32_t StartLoads = 2;

struct PhaseCase {
    const char *name;
    std::vector<std::string> arguments;
    std::string expected;  // palette letter per loop frame
};

std::string cycles(std::initializer_list<std::pair<char, int>> parts, int times) {
    std::string one;
    for (const auto &part : parts) {
        one += repeated(part.first, part.second);
    }
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += one;
    }
    return all;
}

void PrintTo(const PhaseCase &c, std::ostream *out) {
    *out << c.name;
}

class PhaseTiming : public testing::TestWithParam<PhaseCase> {};

TEST_P(PhaseTiming, PaletteAndTriggerFrameByFrame) {
    const PhaseCase &c = GetParam();
    simReset(SimConfig{});
    escapeAt(StartLoads + static_cast<uint32_t>(c.expected.size()));
    ASSERT_EQ(runPatrev(c.arguments), 0) << simConsoleOutput();
    const RunFrames run = runFrames();
    ASSERT_TRUE(run.wellFormed);
    EXPECT_EQ(palettes(run), c.expected);
    for (size_t i = 0; i < run.frames.size(); ++i) {
        // Trigger 255 exactly in phase 1, which always shows patternPalette.
        const int expectedTrigger = c.expected[i] == 'P' ? 255 : 0;
        ASSERT_EQ(run.frames[i].trigger, expectedTrigger) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, PhaseTiming,
    testing::Values(PhaseCase{"ReversalPeriod100", {}, cycles({{'R', 100}, {'P', 100}}, 2)},
                    PhaseCase{"OnsetOffset96And4",
                              {"-mode", "1", "-onsetwidth", "4"},
                              cycles({{'O', 96}, {'P', 4}}, 3)},
                    PhaseCase{"Mode2TimesLikeMode1WithReversalPalettes",
                              {"-mode", "2", "-onsetwidth", "4"},
                              cycles({{'R', 96}, {'P', 4}}, 3)},
                    PhaseCase{"OddPeriodSplit",
                              {"-mode", "1", "-period", "7", "-onsetwidth", "3"},
                              cycles({{'O', 4}, {'P', 3}}, 5)},
                    PhaseCase{"OnsetZeroLeavesPhase1Empty",
                              {"-mode", "2", "-onsetwidth", "0"},
                              repeated('R', 250)},
                    PhaseCase{"OnsetEqualToPeriodLeavesPhase0Empty",
                              {"-mode", "2", "-period", "10", "-onsetwidth", "10"},
                              repeated('P', 50)},
                    PhaseCase{"OnsetAbovePeriodLeavesPhase0Empty",
                              {"-mode", "2", "-period", "3", "-onsetwidth", "5"},
                              repeated('P', 20)}),
    [](const testing::TestParamInfo<PhaseCase> &info) { return std::string(info.param.name); });

TEST(PhaseChanges, RemotePeriodTakesEffectAtTheNextPhase) {
    simReset(SimConfig{});
    serialAt(StartLoads + 5, "period 6\r");
    const std::string expected = repeated('R', 20) + cycles({{'P', 6}, {'R', 6}}, 3);
    escapeAt(StartLoads + static_cast<uint32_t>(expected.size()));
    ASSERT_EQ(runPatrev({"-period", "20"}), 0);
    EXPECT_EQ(palettes(runFrames()), expected);
}

TEST(PhaseChanges, RemoteModeSwapsThePaletteAtOnceButNotThePhaseLength) {
    simReset(SimConfig{});
    serialAt(StartLoads + 5, "mode 1\r");
    escapeAt(StartLoads + 20 + 4 + 16 + 4);
    ASSERT_EQ(runPatrev({"-period", "20"}), 0);
    const std::string seen = palettes(runFrames());
    ASSERT_EQ(seen.size(), 44u);
    // The first phase keeps its 20 frames: reversal until the line is executed, then the
    // onset/offset counter palette; from the next phase on, onset/offset timing.
    const std::string first = seen.substr(0, 20);
    const size_t switchAt = first.find('O');
    ASSERT_NE(switchAt, std::string::npos);
    EXPECT_GE(switchAt, 5u);
    EXPECT_EQ(first, repeated('R', static_cast<int>(switchAt)) +
                         repeated('O', 20 - static_cast<int>(switchAt)));
    EXPECT_EQ(seen.substr(20), repeated('P', 4) + repeated('O', 16) + repeated('P', 4));
}

TEST(PhaseChanges, NoFramesInEitherPhaseRunsPhase0FramesUntilAPeriodReturns) {
    simReset(SimConfig{});
    // period 0 in mode 0 leaves both phases without frames. The loop then keeps showing
    // counterPalette with trigger 0, one frame at a time, and still takes lines: period 3
    // brings back the 3/3 alternation, starting with a new phase 0.
    serialAt(StartLoads + 1, "period 0\r");
    serialAt(StartLoads + 60, "period 3\r");
    escapeAt(StartLoads + 90);
    ASSERT_EQ(runPatrev({"-period", "4"}), 0);
    const RunFrames run = runFrames();
    ASSERT_TRUE(run.wellFormed);
    const std::string seen = palettes(run);
    ASSERT_EQ(seen.size(), 90u);
    const size_t resumed = seen.find('P');
    ASSERT_NE(resumed, std::string::npos);
    ASSERT_GE(resumed, 61u);
    EXPECT_EQ(seen.substr(0, resumed), repeated('R', static_cast<int>(resumed)));
    const std::string tail = seen.substr(resumed);
    EXPECT_EQ(tail, cycles({{'P', 3}, {'R', 3}}, 6).substr(0, tail.size()));
    for (size_t i = 0; i < resumed; ++i) {
        ASSERT_EQ(run.frames[i].trigger, 0) << "frame " << i;
    }
}

TEST(PhaseChanges, EscapeEndsARunWithoutPhaseFrames) {
    simReset(SimConfig{});
    serialAt(StartLoads + 1, "mode 1\rperiod 0\ronset 0\r");
    escapeAt(StartLoads + 30);
    ASSERT_EQ(runPatrev({"-period", "4", "-mode", "1", "-onsetwidth", "2"}), 0);
    const RunFrames run = runFrames();
    ASSERT_EQ(run.frames.size(), 30u);
    // Once both lengths are 0 (from the first phase boundary after the lines), every frame
    // shows the onset/offset counter palette with trigger 0.
    const std::string seen = palettes(run);
    EXPECT_EQ(seen.substr(10), repeated('O', 20));
}

// --- keys ---------------------------------------------------------------------------------

const int Width = 1024;
const int CentreRow = 384;
const uint8_t Fixation = 4;

// The disc's width on a centre row: dx <= r gives 2r + 2 columns, cut at L = 32.
struct KeyCase {
    const char *name;
    std::string keys;  // one key per frame
    int centreRowDisc;
};

void PrintTo(const KeyCase &c, std::ostream *out) {
    *out << "keys \"" << c.keys << "\"";
}

class FixationKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(FixationKeys, ChangeTheDiscAsTyped) {
    const KeyCase &c = GetParam();
    simReset(SimConfig{});
    uint32_t load = StartLoads + 3;
    for (const char key : c.keys) {
        keyAt(load, key);
        load += 2;
    }
    std::vector<uint8_t> frame;
    captureAt(load + 1, frame);
    escapeAt(load + 2);
    ASSERT_EQ(runPatrev({}), 0);
    ASSERT_EQ(frame.size(), static_cast<size_t>(Width) * 768);
    EXPECT_EQ(countIndexInRow(frame, Width, CentreRow, Fixation), c.centreRowDisc);
    EXPECT_EQ(countIndexInRow(frame, Width, CentreRow - 1, Fixation), c.centreRowDisc);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FixationKeys,
    testing::Values(
        KeyCase{"RadiusEightAtStart", "", 18}, KeyCase{"LowerAndUpperAUnbound", "aA", 18},
        KeyCase{"OtherKeysDoNothing", "x7 \r", 18}, KeyCase{"LowerDHides", "d", 0},
        KeyCase{"UpperDHides", "D", 0}, KeyCase{"DThenEShowsAgain", "de", 18},
        KeyCase{"EWithDiscShownChangesNothing", "E", 18}, KeyCase{"DTwiceLosesTheRadius", "DDE", 0},
        KeyCase{"EBeforeAnyDGivesNothing", "--------E", 0}, KeyCase{"PlusOnce", "+", 20},
        KeyCase{"MinusOnce", "-", 16}, KeyCase{"PlusStopsAt32", std::string(40, '+'), 66},
        KeyCase{"PlusStopsAt32ThenMinus", std::string(40, '+') + "-", 64},
        KeyCase{"MinusStopsAt0", std::string(40, '-'), 0},
        KeyCase{"MinusStopsAt0ThenPlus", std::string(40, '-') + "+", 4},
        KeyCase{"PlusAfterHideStartsFromZero", "D+", 4}),
    [](const testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

TEST(Keys, OnlyTheFirstOfThreeKeysInOneFrameIsHandled) {
    simReset(SimConfig{});
    simAtLoads(StartLoads + 3, [] {
        simPressKey('+');
        simPressKey('+');
        simPressKey('+');
    });
    std::vector<uint8_t> frame;
    captureAt(StartLoads + 10, frame);
    escapeAt(StartLoads + 11);
    ASSERT_EQ(runPatrev({}), 0);
    EXPECT_EQ(countIndexInRow(frame, Width, CentreRow, Fixation), 20);
}

TEST(Keys, ExtendedKeysAreIgnoredWithTheirScanCode) {
    // 44h (F10) and 52h (Insert) are the codes of D and R: handled as keys they would hide
    // the disc or turn it red.
    simReset(SimConfig{});
    simAtLoads(StartLoads + 3, [] { simPressExtendedKey(0x44); });
    simAtLoads(StartLoads + 6, [] { simPressExtendedKey(0x52); });
    std::vector<uint8_t> frame;
    captureAt(StartLoads + 10, frame);
    escapeAt(StartLoads + 11);
    ASSERT_EQ(runPatrev({}), 0);
    EXPECT_EQ(countIndexInRow(frame, Width, CentreRow, Fixation), 18);
    const RunFrames run = runFrames();
    const LoopFrame &last = run.frames.back();
    EXPECT_EQ(std::vector<int>(last.fixation, last.fixation + 3), (std::vector<int>{63, 0, 63}));
}

struct ColourCase {
    char key;
    uint8_t rgb[3];
};

void PrintTo(const ColourCase &c, std::ostream *out) {
    *out << "key " << c.key;
}

class ColourKeys : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourKeys, ColourBothPalettesFromTheNextLoad) {
    const ColourCase &c = GetParam();
    simReset(SimConfig{});
    keyAt(StartLoads + 5, c.key);
    escapeAt(StartLoads + 20);
    ASSERT_EQ(runPatrev({"-period", "3"}), 0);
    const RunFrames run = runFrames();
    ASSERT_EQ(run.frames.size(), 20u);
    bool sawPattern = false;
    bool sawCounter = false;
    for (const LoopFrame &frame : run.frames) {
        const std::vector<int> rgb(frame.fixation, frame.fixation + 3);
        if (frame.load <= StartLoads + 5) {
            EXPECT_EQ(rgb, (std::vector<int>{63, 0, 63})) << "load " << frame.load;
        } else {
            EXPECT_EQ(rgb, (std::vector<int>{c.rgb[0], c.rgb[1], c.rgb[2]})) << frame.load;
            sawPattern = sawPattern || frame.palette == 'P';
            sawCounter = sawCounter || frame.palette == 'R';
        }
    }
    EXPECT_TRUE(sawPattern && sawCounter);
}

INSTANTIATE_TEST_SUITE_P(Keys, ColourKeys,
                         testing::Values(ColourCase{'r', {63, 0, 0}}, ColourCase{'G', {0, 63, 0}},
                                         ColourCase{'b', {0, 0, 63}}, ColourCase{'C', {0, 63, 63}},
                                         ColourCase{'m', {63, 0, 63}},
                                         ColourCase{'Y', {63, 63, 0}}));

TEST(Keys, ColourKeysLeaveTheStoredCodeForRemoteFixcolor) {
    struct Case {
        const char *line;
        std::vector<int> expected;
    };
    // After C the disc is cyan but the record still holds code 4: "fixcolor 4" is then no
    // change, while "fixcolor 2" is one.
    for (const Case &c : {Case{"fixcolor 4\r", {0, 63, 63}}, Case{"fixcolor 2\r", {0, 0, 63}}}) {
        simReset(SimConfig{});
        keyAt(StartLoads + 3, 'C');
        serialAt(StartLoads + 6, c.line);
        escapeAt(StartLoads + 20);
        ASSERT_EQ(runPatrev({}), 0);
        const RunFrames run = runFrames();
        const LoopFrame &last = run.frames.back();
        EXPECT_EQ(std::vector<int>(last.fixation, last.fixation + 3), c.expected) << c.line;
    }
}

TEST(Keys, FixationKeysRedrawAndLeaveTheRedrawPendingForRemoteDraw) {
    // At 60 us a pixel the 18 by 18 fixation square takes about 19 ms, more than a frame:
    // each fixation draw shows as a gap of two frames between loads.
    SimConfig config;
    config.pixelWriteNs = 60000;
    simReset(config);
    keyAt(StartLoads + 5, 'E');           // nothing to show again, drawn all the same
    serialAt(StartLoads + 15, "draw\r");  // the fixation draw left pending by the key
    serialAt(StartLoads + 30, "draw\r");  // nothing pending any more
    escapeAt(StartLoads + 45);
    ASSERT_EQ(runPatrev({}), 0);
    const RunFrames run = runFrames();
    std::vector<uint32_t> longFrames;
    for (size_t i = 1; i < run.frames.size(); ++i) {
        const double gap = static_cast<double>(run.frames[i].timeNs - run.frames[i - 1].timeNs);
        if (gap > 1.5 * FrameNs60Hz) {
            longFrames.push_back(run.frames[i].load);
        }
    }
    ASSERT_EQ(longFrames.size(), 2u);
    EXPECT_EQ(longFrames[0], StartLoads + 6);
    EXPECT_GT(longFrames[1], StartLoads + 15);
    EXPECT_LT(longFrames[1], StartLoads + 30);
}

TEST(Keys, EscapeEndsTheRunAtOnce) {
    simReset(SimConfig{});
    escapeAt(StartLoads + 7);
    ASSERT_EQ(runPatrev({}), 0);
    EXPECT_EQ(simPaletteLoads(), StartLoads + 7);
    EXPECT_EQ(runFrames().frames.size(), 7u);
}

// --- serial intake ------------------------------------------------------------------------

struct IntakeCase {
    const char *name;
    std::string bytes;
    std::vector<int> fixation;  // DAC entry 4 at the end
    char counter;               // the counter palette at the end: 'R' mode 0, 'O' mode 1
};

void PrintTo(const IntakeCase &c, std::ostream *out) {
    *out << c.name;
}

class SerialIntake : public testing::TestWithParam<IntakeCase> {};

TEST_P(SerialIntake, CollectsLinesOfAtMost29Characters) {
    const IntakeCase &c = GetParam();
    simReset(SimConfig{});
    serialAt(StartLoads + 3, c.bytes);
    escapeAt(StartLoads + 40);
    ASSERT_EQ(runPatrev({"-period", "5"}), 0);
    const RunFrames run = runFrames();
    const LoopFrame &last = run.frames.back();
    EXPECT_EQ(std::vector<int>(last.fixation, last.fixation + 3), c.fixation);
    const std::string seen = palettes(run);
    EXPECT_EQ(seen[seen.find_last_not_of('P')], c.counter);
    EXPECT_EQ(simSerialBytesLost(), 0u);
}

const std::vector<int> red{63, 0, 0};
const std::vector<int> magenta{63, 0, 63};

INSTANTIATE_TEST_SUITE_P(
    Lines, SerialIntake,
    testing::Values(
        IntakeCase{"TwentyNineCharactersExecuted", "fixcolor" + std::string(20, ' ') + "0\r", red,
                   'R'},
        IntakeCase{"ThirtyCharactersDroppedWhole", "fixcolor" + std::string(21, ' ') + "0\r",
                   magenta, 'R'},
        IntakeCase{"ThirtyFiveRunAsTheirLastFive", "fixcolor 0" + std::string(20, 'x') + "mod 1\r",
                   magenta, 'O'},
        IntakeCase{"EveryFurtherThirtyDroppedToo",
                   "fixcolor 0" + std::string(50, 'x') + "fixcolor 3\r",
                   {0, 63, 63},
                   'R'},
        IntakeCase{"LineFeedEndsALine", "fixcolor 0\n", red, 'R'},
        IntakeCase{"NoTerminatorNoLine", "fixcolor 0", magenta, 'R'},
        IntakeCase{"ZeroByteHidesTheRest", std::string("fixcolor 0\0mod 1\r", 17), red, 'R'},
        IntakeCase{"BytesBehindAZeroCountTowardsThirty",
                   std::string("fixcolor 0\0", 11) + std::string(19, 'x') + "\r", magenta, 'R'}),
    [](const testing::TestParamInfo<IntakeCase> &info) { return std::string(info.param.name); });

// The load (count) at which DAC entry 4 first shows the colour, or 0.
uint32_t firstLoadWith(const RunFrames &run, const std::vector<int> &rgb) {
    for (const LoopFrame &frame : run.frames) {
        if (std::vector<int>(frame.fixation, frame.fixation + 3) == rgb) {
            return frame.load;
        }
    }
    return 0;
}

TEST(SerialIntakeTiming, TwoLinesArrivingTogetherRunInConsecutiveFrames) {
    simReset(SimConfig{});
    serialAt(StartLoads + 3, "fixcolor 0\rfixcolor 2\r");
    escapeAt(StartLoads + 20);
    ASSERT_EQ(runPatrev({}), 0);
    const RunFrames run = runFrames();
    const uint32_t redAt = firstLoadWith(run, red);
    ASSERT_NE(redAt, 0u);
    EXPECT_EQ(firstLoadWith(run, {0, 0, 63}), redAt + 1);
}

TEST(SerialIntakeTiming, CarriageReturnLineFeedSpendsAFrameOnTheEmptyLine) {
    simReset(SimConfig{});
    serialAt(StartLoads + 3, "fixcolor 0\r\nfixcolor 2\r\n");
    escapeAt(StartLoads + 20);
    ASSERT_EQ(runPatrev({}), 0);
    const RunFrames run = runFrames();
    const uint32_t redAt = firstLoadWith(run, red);
    ASSERT_NE(redAt, 0u);
    EXPECT_EQ(firstLoadWith(run, {0, 0, 63}), redAt + 2);
}

}  // namespace
