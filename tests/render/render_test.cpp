// The drawn image against values worked out by hand from the documented formulas: element
// offsets and edges, quadrant parity on the axes, ring widths, the fixation disc, the
// regions of full and partial draws, and the illegal pattern type.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "patrev/render.h"
#include "platform/pc.h"
#include "platform/pc_hardware.h"
#include "tests/render/render_support.h"
#include "vbe/vbe.h"

namespace {

int patternBit(uint8_t index) {
    return index >> 1;
}

// The columns of a row (or rows of a column) where the pattern bit differs from the pixel
// before.
std::vector<int> bitChangesAlongRow(const Frame &frame, int y) {
    std::vector<int> changes;
    for (int x = 1; x < frame.width; ++x) {
        if (patternBit(frame.at(x, y)) != patternBit(frame.at(x - 1, y))) {
            changes.push_back(x);
        }
    }
    return changes;
}

std::vector<int> bitChangesAlongColumn(const Frame &frame, int x) {
    std::vector<int> changes;
    for (int y = 1; y < frame.height; ++y) {
        if (patternBit(frame.at(x, y)) != patternBit(frame.at(x, y - 1))) {
            changes.push_back(y);
        }
    }
    return changes;
}

std::vector<int> everyFrom(int first, int step, int end) {
    std::vector<int> values;
    for (int v = first; v < end; v += step) {
        values.push_back(v);
    }
    return values;
}

// The pixels of a frame whose index differs from Untouched, as (x, y) pairs.
std::set<std::pair<int, int>> writtenPixels(const Frame &frame) {
    std::set<std::pair<int, int>> written;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if (frame.at(x, y) != Untouched) {
                written.insert({x, y});
            }
        }
    }
    return written;
}

std::set<std::pair<int, int>> square(int left, int right, int top, int bottom) {
    std::set<std::pair<int, int>> pixels;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            pixels.insert({x, y});
        }
    }
    return pixels;
}

using RenderImage = RenderTest;

// 1024 x 768, size 45: cx 512 and cy 384 give ox = 45 - 512 mod 45 = 28, oy = 45 - 24 = 21.
// The first element column is 45 - 28 = 17 wide, the first row 45 - 21 = 24 high; every
// further edge follows 45 pixels on, which puts one between 511 and 512 and one between 383
// and 384.
TEST_F(RenderImage, ElementEdgesAreAlignedToTheCentre) {
    struct Case {
        int16_t pattern;
        bool columnEdges;
        bool rowEdges;
    };
    const Case cases[] = {{1, true, true}, {2, true, false}, {3, false, true}};
    const std::vector<int> columns = everyFrom(17, 45, 1024);
    const std::vector<int> rows = everyFrom(24, 45, 768);
    ASSERT_EQ(columns[11], 512);
    ASSERT_EQ(rows[8], 384);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern);
        start(1024, 768);
        drawPattern(setupFor(1024, 768, c.pattern, 45, 0, RedrawFull));
        const Frame frame = currentFrame();
        for (int y : {0, 23, 24, 383, 384, 767}) {
            EXPECT_EQ(bitChangesAlongRow(frame, y), c.columnEdges ? columns : std::vector<int>{})
                << "row " << y;
        }
        for (int x : {0, 16, 17, 511, 512, 1023}) {
            EXPECT_EQ(bitChangesAlongColumn(frame, x), c.rowEdges ? rows : std::vector<int>{})
                << "column " << x;
        }
        // The index carries the one-pixel parity beside the pattern bit.
        for (int x = 0; x < 1024; ++x) {
            ASSERT_EQ(frame.at(x, 0) & 1, x & 1) << x;
        }
    }
}

TEST_F(RenderImage, CheckerboardRowZeroReadsZeroOneThenThreeTwo) {
    start(1024, 768);
    drawPattern(setupFor(1024, 768, 1, 45, 0, RedrawFull));
    const Frame frame = currentFrame();
    const std::vector<int> expected = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
                                       1, 0, 1, 0, 3, 2, 3, 2, 3, 2, 3, 2, 3};
    for (size_t x = 0; x < expected.size(); ++x) {
        EXPECT_EQ(frame.at(static_cast<int>(x), 0), expected[x]) << "column " << x;
    }
}

TEST_F(RenderImage, LuminanceIsIndexThreeOutsideTheDisc) {
    start(1024, 768);
    drawPattern(setupFor(1024, 768, 0, 45, 0, RedrawFull));
    EXPECT_EQ(currentFrame().count(3), 1024 * 768);

    drawPattern(setupFor(1024, 768, 0, 45, 8, RedrawFull));
    const Frame frame = currentFrame();
    EXPECT_EQ(frame.count(FixationIndex), 260);
    EXPECT_EQ(frame.count(3), 1024 * 768 - 260);
}

// (0, 0) has dx 511 and dy 383, whole radius 638: outside every pattern radius (384, 512),
// so index 3 x parity.
TEST_F(RenderImage, CornersOfSectorPatternsAreTheFineCheckerboard) {
    for (int16_t pattern = 4; pattern <= 7; ++pattern) {
        SCOPED_TRACE(testing::Message() << "pattern " << pattern);
        start(1024, 768);
        drawPattern(setupFor(1024, 768, pattern, 45, 8, RedrawFull));
        const Frame frame = currentFrame();
        EXPECT_EQ(frame.at(0, 0), 0);
        EXPECT_EQ(frame.at(1, 0), 3);
        EXPECT_EQ(frame.at(1023, 767), 0);
        EXPECT_EQ(frame.at(1022, 767), 3);
    }
}

// Sectors meeting across an axis take opposite pattern bits. On the horizontal axis dy is 0
// and F 0 before the quadrant additions; on the vertical axis dx is 0 and F 5.
TEST_F(RenderImage, WindmillSectorsAlternateAcrossBothAxes) {
    struct Case {
        int x;
        int y;
        uint8_t index;
    };
    const Case cases[] = {
        {600, 384, 0},  // F 0 + 1 + 1: bit 0, parity 0
        {600, 383, 3},  // F 0 + 1: bit 1, parity 1
        {423, 384, 3},  // F 0 + 1: bit 1, parity 1
        {423, 383, 0},  // F 0: bit 0, parity 0
        {512, 100, 0},  // F 5 + 1: bit 0, parity 0
        {511, 100, 3},  // F 5: bit 1, parity 1
    };
    start(1024, 768);
    drawPattern(setupFor(1024, 768, 4, 45, 0, RedrawFull));
    const Frame frame = currentFrame();
    for (const Case &c : cases) {
        EXPECT_EQ(frame.at(c.x, c.y), c.index) << "(" << c.x << ", " << c.y << ")";
    }
}

// Along the lower centre row, right half, dy is 0, F 0 and both quadrant additions apply:
// the pattern bit is the ring index's lowest bit, radius = dx.
TEST_F(RenderImage, DartboardRingsHaveTheDocumentedWidths) {
    start(1024, 768);
    const uint32_t blocksBefore = simBlocksOutstanding();
    drawPattern(setupFor(1024, 768, 6, 45, 0, RedrawFull));
    EXPECT_EQ(simBlocksOutstanding(), blocksBefore);  // the table lives for one draw only
    const Frame frame = currentFrame();
    // R = 384: the outermost ring is 100 wide, then 74, 54, 40, 30, 22, ... down to ring 15,
    // radius 6 alone; radii 1 to 5 are ring 17, radius 0 ring 0.
    const int widths[] = {100, 74, 54, 40, 30, 22, 16, 12, 9, 7, 5, 3, 3, 2, 1, 1};
    std::vector<int> ringOf(385, -1);
    int outer = 384;
    int ring = 0;
    for (int width : widths) {
        for (int r = outer; r > outer - width; --r) {
            ringOf[r] = ring;
        }
        outer -= width;
        ++ring;
    }
    ASSERT_EQ(outer, 5);
    for (int r = 1; r <= 5; ++r) {
        ringOf[r] = 17;
    }
    ringOf[0] = 0;
    for (int dx = 0; dx < 384; ++dx) {
        const int x = 512 + dx;
        EXPECT_EQ(patternBit(frame.at(x, 384)), ringOf[dx] & 1) << "radius " << dx;
    }
}

TEST_F(RenderImage, FirstRingWidthFollowsThePatternRadius) {
    struct Case {
        int16_t width;
        int16_t height;
        int16_t pattern;
        int firstRing;
    };
    const Case cases[] = {
        {1024, 768, 7, 134},  // R = 512
        {640, 480, 6, 62},    // R = 240
        {1024, 768, 6, 100},  // R = 384
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pattern " << c.pattern);
        start(c.width, c.height);
        drawPattern(setupFor(c.width, c.height, c.pattern, 45, 0, RedrawFull));
        const Frame frame = currentFrame();
        const int cx = c.width / 2;
        const int cy = c.height / 2;
        const int radius = c.pattern == 7 ? cx : cy;
        // Radii radius - 1 down to radius - firstRing + 1 are ring 0, the next one ring 1.
        for (int dx = radius - c.firstRing + 1; dx < radius; ++dx) {
            EXPECT_EQ(patternBit(frame.at(cx + dx, cy)), 0) << "radius " << dx;
        }
        EXPECT_EQ(patternBit(frame.at(cx + radius - c.firstRing, cy)), 1);
    }
}

TEST_F(RenderImage, FixationDiscCoversTheRoundedDistance) {
    struct Case {
        int16_t fixsize;
        int pixels;
    };
    // fixsize 1: dx, dy <= 1, sqrt(2) rounds to 1, four pixels per (dx, dy).
    // fixsize 2: dx, dy <= 2 without (2, 2), whose distance 2.83 rounds to 3.
    const Case cases[] = {{1, 16}, {2, 32}, {8, 260}, {0, 0}, {-1, 0}, {-40, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "fixsize " << c.fixsize);
        start(1024, 768);
        drawPattern(setupFor(1024, 768, 1, 45, c.fixsize, RedrawFull));
        EXPECT_EQ(currentFrame().count(FixationIndex), c.pixels);
    }
}

// L = 1024 / 32 = 32: the disc of 40 is cut to dx, dy <= 32.
TEST_F(RenderImage, FixationDiscStopsAtTheFixationLimit) {
    start(1024, 768);
    drawPattern(setupFor(1024, 768, 1, 45, 40, RedrawFull));
    const Frame frame = currentFrame();
    for (int y : {383, 384}) {
        for (int x = 470; x < 555; ++x) {
            const bool inside = x >= 479 && x <= 544;
            EXPECT_EQ(frame.at(x, y) == FixationIndex, inside) << "(" << x << ", " << y << ")";
        }
    }
    for (int y = 340; y < 430; ++y) {
        const bool inside = y >= 351 && y <= 416;
        EXPECT_EQ(frame.at(511, y) == FixationIndex, inside) << "row " << y;
    }
}

using RenderRegion = RenderTest;

TEST_F(RenderRegion, PartialDrawCoversTheSquareOfTheLargerFixsize) {
    start(1024, 768);
    drawnFixsize = 8;
    fillFrame(Untouched);
    drawPattern(setupFor(1024, 768, 1, 45, 8, RedrawFixation));
    Frame frame = currentFrame();
    EXPECT_EQ(writtenPixels(frame), square(503, 520, 375, 392));
    EXPECT_EQ(frame.count(FixationIndex), 260);
    EXPECT_EQ(drawnFixsize, 8);

    // The key D: the disc vanishes; the same square is drawn, which erases it.
    drawPattern(setupFor(1024, 768, 1, 45, 0, RedrawFixation));
    frame = currentFrame();
    EXPECT_EQ(writtenPixels(frame), square(503, 520, 375, 392));
    EXPECT_EQ(frame.count(FixationIndex), 0);
    EXPECT_EQ(drawnFixsize, 0);

    fillFrame(Untouched);
    drawPattern(setupFor(1024, 768, 1, 45, 0, RedrawFixation));
    EXPECT_EQ(writtenPixels(currentFrame()), square(511, 512, 383, 384));
}

TEST_F(RenderRegion, PartialDrawAfterAGrowingDiscCoversTheNewOne) {
    start(1024, 768);
    drawnFixsize = 2;
    fillFrame(Untouched);
    drawPattern(setupFor(1024, 768, 3, 45, 6, RedrawFixation));
    EXPECT_EQ(writtenPixels(currentFrame()), square(505, 518, 377, 390));
    EXPECT_EQ(drawnFixsize, 6);
}

TEST_F(RenderRegion, NegativeReachDrawsNothingButIsRemembered) {
    struct Case {
        int16_t drawnBefore;
        int16_t fixsize;
    };
    const Case cases[] = {{-1, -1}, {-5, -3}, {-3, -32768}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.drawnBefore << " then " << c.fixsize);
        start(1024, 768);
        fillFrame(Untouched);
        drawnFixsize = c.drawnBefore;
        // An empty region reaches no first pixel, so even an illegal type goes unnoticed.
        for (int16_t pattern : {int16_t{1}, int16_t{8}}) {
            drawPattern(setupFor(1024, 768, pattern, 45, c.fixsize, RedrawFixation));
            EXPECT_EQ(currentFrame().count(Untouched), 1024 * 768);
            EXPECT_EQ(drawnFixsize, c.fixsize);
        }
    }
}

TEST_F(RenderRegion, OtherRedrawValuesDrawNothingAndKeepDrawnFixsize) {
    start(640, 480);
    fillFrame(Untouched);
    drawnFixsize = 7;
    for (int16_t redraw : {int16_t{0}, int16_t{1}, int16_t{4}, int16_t{-1}, int16_t{-3}}) {
        for (int16_t pattern : {int16_t{1}, int16_t{8}, int16_t{-1}}) {
            drawPattern(setupFor(640, 480, pattern, 45, 3, redraw));
        }
    }
    EXPECT_EQ(currentFrame().count(Untouched), 640 * 480);
    EXPECT_EQ(drawnFixsize, 7);
}

TEST_F(RenderRegion, FullDrawWritesEveryPixelAndSetsDrawnFixsize) {
    start(800, 600);
    fillFrame(Untouched);
    drawnFixsize = 30;
    drawPattern(setupFor(800, 600, 2, 45, -4, RedrawFull));
    EXPECT_EQ(currentFrame().count(Untouched), 0);
    EXPECT_EQ(drawnFixsize, -4);
}

TEST_F(RenderRegion, ResetRenderStateForgetsTheLastFixsize) {
    start(640, 480);
    drawPattern(setupFor(640, 480, 1, 45, 12, RedrawFull));
    ASSERT_EQ(drawnFixsize, 12);
    resetRenderState();
    EXPECT_EQ(drawnFixsize, 0);
}

using RenderFailure = RenderTest;

TEST_F(RenderFailure, IllegalPatternTypeEndsTheProgramBeforeAnyPixel) {
    struct Case {
        int16_t pattern;
        int16_t redraw;
        int16_t fixsize;
        const char *message;
    };
    const Case cases[] = {
        {8, RedrawFull, 8, "Illegal pattern type: 8\n"},
        {-1, RedrawFull, 8, "Illegal pattern type: -1\n"},
        {32767, RedrawFull, 8, "Illegal pattern type: 32767\n"},
        {-32768, RedrawFull, 8, "Illegal pattern type: -32768\n"},
        {100, RedrawFixation, 8, "Illegal pattern type: 100\n"},
        {9, RedrawFixation, 0, "Illegal pattern type: 9\n"},  // the 2 x 2 centre square
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        start(1024, 768);
        fillFrame(Untouched);
        const uint16_t graphicsMode = simCurrentMode();
        const uint32_t blocksBefore = simBlocksOutstanding();
        int status = -1;
        try {
            drawPattern(setupFor(1024, 768, c.pattern, 45, c.fixsize, c.redraw));
        } catch (const SimExit &exit) {
            status = exit.status;
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(simCurrentMode(), config.textModeAtStart);
        const std::string expectedStart = std::string(c.message) + "\nUsage:\n";
        EXPECT_EQ(simConsoleOutput().substr(0, expectedStart.size()), expectedStart);

        // Back into the mode without clearing its memory: not one pixel was written.
        VideoBiosRegs regs{VBE_SET_MODE,
                           static_cast<uint16_t>(graphicsMode | VBE_SET_MODE_KEEP_MEMORY), 0, 0,
                           nullptr};
        videoBiosCall(regs);
        EXPECT_EQ(currentFrame().count(Untouched), 1024 * 768);
        EXPECT_EQ(simBlocksOutstanding(), blocksBefore);
    }
}

}  // namespace
