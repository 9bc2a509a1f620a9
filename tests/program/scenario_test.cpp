// A remote session from start to Escape: keys, a resolution change with draw, a size change,
// fixation colours, and lines that arrive while long draws run.
#include <gtest/gtest.h>

#include "tests/program/program_fixture.h"

namespace {

const uint8_t Fixation = 4;

std::vector<int> rgbOf(const LoopFrame &frame) {
    return std::vector<int>(frame.fixation, frame.fixation + 3);
}

TEST(RemoteSession, KeysResolutionSizeAndColourAsDescribed) {
    SimConfig config;
    config.pixelWriteNs = 2000;  // an 800x600 draw takes about a second
    simReset(config);
    keyAt(10, 'c');
    keyAt(12, '+');
    // The first draw begins once its line is in (about 16 ms); everything behind it arrives
    // while that draw and the next one run, far more than the UART's 16-byte FIFO holds.
    serialAt(20, "width 800\rdraw\rsize 20\rdraw\rfixcolor 5\rperiod 10\r");
    std::vector<uint8_t> frame;
    captureAt(140, frame);
    escapeAt(143);
    ASSERT_EQ(runPatrev({}), 0) << simConsoleOutput();
    EXPECT_EQ(simSerialBytesLost(), 0u);

    const RunFrames run = runFrames();
    ASSERT_TRUE(run.wellFormed);
    // Start-up's two loads and the patternPalette load right after the mode switch.
    ASSERT_EQ(run.bareLoads.size(), 3u);
    EXPECT_EQ(run.bareLoads[0], 1u);
    EXPECT_EQ(run.bareLoads[1], 2u);
    const uint32_t switchLoad = run.bareLoads[2];
    EXPECT_GT(switchLoad, 20u);
    for (const SimTraceEntry &entry : simTrace()) {
        if (entry.kind == SimTraceEntry::PaletteLoad && entry.frame == switchLoad) {
            EXPECT_EQ(paletteKind(entry.dac), 'P');
        }
    }

    // Draws lengthen phase 0 in time, not in frames; period 10 applies from phase 1 on.
    EXPECT_EQ(palettes(run), repeated('R', 100) + repeated('P', 10) + repeated('R', 10) +
                                 repeated('P', 10) + repeated('R', 10));
    for (const LoopFrame &f : run.frames) {
        if (f.load <= 10) {
            EXPECT_EQ(rgbOf(f), (std::vector<int>{63, 0, 63})) << f.load;
        }
    }
    ASSERT_EQ(run.frames[8].load, 11u);
    EXPECT_EQ(rgbOf(run.frames[8]), (std::vector<int>{0, 63, 63}));
    EXPECT_EQ(rgbOf(run.frames.back()), (std::vector<int>{63, 63, 0}));

    // The frame across each long draw takes at least the draw's 480000 pixels.
    int longFrames = 0;
    for (size_t i = 1; i < run.frames.size(); ++i) {
        if (run.frames[i].timeNs - run.frames[i - 1].timeNs >= 800ull * 600 * 2000) {
            ++longFrames;
        }
    }
    EXPECT_EQ(longFrames, 2);

    // 800x600, checkerboard of 20: ox = 20 - 400 mod 20 = 20 and oy = 20, so elements are
    // 20 pixels from the corner on; the disc has radius 9 (8 at start, one +).
    ASSERT_EQ(frame.size(), 800u * 600);
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[19], 1);
    EXPECT_EQ(frame[20], 2);
    EXPECT_EQ(frame[39], 3);
    EXPECT_EQ(frame[40], 0);
    EXPECT_EQ(frame[20 * 800 + 0], 2);
    EXPECT_EQ(frame[20 * 800 + 1], 3);
    EXPECT_EQ(countIndexInRow(frame, 800, 299, Fixation), 20);
    EXPECT_EQ(countIndexInRow(frame, 800, 300, Fixation), 20);
    EXPECT_EQ(simFrameWidth(), 0);  // the text mode is back
}

}  // namespace
