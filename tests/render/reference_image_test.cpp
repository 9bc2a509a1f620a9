// Whole drawn images against the documented formulas evaluated pixel by pixel, and the
// renderer's answers to values the formulas leave open: an element size below 1, a fixation
// square past the screen, a height other than the mode's, a ring table that cannot be had.
#include <gtest/gtest.h>

#include <string>

#include "patrev/render.h"
#include "tests/render/render_support.h"

namespace {

// The first differing pixel, or an empty text.
std::string firstDifference(const Frame &actual, const Frame &expected) {
    if (actual.width != expected.width || actual.height != expected.height) {
        return "frame sizes differ";
    }
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            if (actual.at(x, y) != expected.at(x, y)) {
                return "(" + std::to_string(x) + ", " + std::to_string(y) + "): drawn " +
                       std::to_string(actual.at(x, y)) + ", expected " +
                       std::to_string(expected.at(x, y));
            }
        }
    }
    return "";
}

class ReferenceImage : public RenderTest {
protected:
    // Draws setup over a frame of Untouched and compares with the formulas' frame.
    void expectDrawnAsDocumented(const PatternSetup &setup, const PatternSetup &documented) {
        fillFrame(Untouched);
        const Frame before = currentFrame();
        const int16_t drawnBefore = drawnFixsize;
        const uint32_t blocksBefore = simBlocksOutstanding();
        drawPattern(setup);
        EXPECT_EQ(firstDifference(currentFrame(), referenceDraw(documented, drawnBefore, before)),
                  "");
        EXPECT_EQ(simOutOfFrameWrites(), 0u);
        EXPECT_EQ(simBlocksOutstanding(), blocksBefore);  // the ring table is released
    }
};

struct DrawCase {
    int16_t width;
    int16_t height;
    int16_t pattern;
    int16_t size;
    int16_t fixsize;
};

std::ostream &operator<<(std::ostream &out, const DrawCase &c) {
    return out << c.width << "x" << c.height << " pattern " << c.pattern << " size " << c.size
               << " fixsize " << c.fixsize;
}

TEST_F(ReferenceImage, FullDrawsOfEveryTypeFollowTheFormulas) {
    const DrawCase cases[] = {
        {640, 480, 0, 45, 6},    {640, 480, 1, 45, 6},   {640, 480, 2, 45, 6},
        {640, 480, 3, 45, 6},    {640, 480, 4, 45, 6},   {640, 480, 5, 45, 6},
        {640, 480, 6, 45, 6},    {640, 480, 7, 45, 20},  {800, 600, 1, 1, 3},
        {800, 600, 1, 7, 25},    {800, 600, 2, 250, 4},  {800, 600, 3, 401, 4},
        {1024, 768, 6, 45, 12},  {1024, 768, 7, 45, 12}, {1280, 1024, 5, 45, 40},
        {1600, 1200, 7, 45, 50},
    };
    for (const DrawCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c);
        start(c.width, c.height);
        const PatternSetup setup =
            setupFor(c.width, c.height, c.pattern, c.size, c.fixsize, RedrawFull);
        expectDrawnAsDocumented(setup, setup);
    }
}

// Large sizes push x + ox past 32767: the element column wraps as in 16-bit arithmetic,
// with division truncating toward zero on the negative side.
TEST_F(ReferenceImage, ElementArithmeticWrapsAtSixteenBits) {
    const DrawCase cases[] = {
        {1024, 768, 1, 32767, 0},  {1024, 768, 2, 32500, 0}, {1024, 768, 3, 32600, 0},
        {1600, 1200, 1, 32500, 0}, {800, 600, 2, 20000, 0},
    };
    for (const DrawCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c);
        start(c.width, c.height);
        const PatternSetup setup =
            setupFor(c.width, c.height, c.pattern, c.size, c.fixsize, RedrawFull);
        expectDrawnAsDocumented(setup, setup);
    }
}

TEST_F(ReferenceImage, PartialDrawsFollowTheFormulasInsideTheirSquare) {
    const DrawCase cases[] = {
        {1024, 768, 1, 45, 8}, {1024, 768, 4, 45, 20}, {1024, 768, 6, 45, 32},
        {800, 600, 7, 45, 3},  {640, 480, 3, 45, 13},
    };
    for (const DrawCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c);
        start(c.width, c.height);
        drawnFixsize = 5;
        const PatternSetup setup =
            setupFor(c.width, c.height, c.pattern, c.size, c.fixsize, RedrawFixation);
        expectDrawnAsDocumented(setup, setup);
    }
}

// A size below 1 (only the remote command lets one through) is drawn as size 1: the
// smallest elements there are.
TEST_F(ReferenceImage, SizeBelowOneIsDrawnAsSizeOne) {
    for (int16_t size : {int16_t{0}, int16_t{-1}, int16_t{-45}, int16_t{-32768}}) {
        for (int16_t pattern = 0; pattern <= 7; ++pattern) {
            SCOPED_TRACE(testing::Message() << "size " << size << " pattern " << pattern);
            start(640, 480);
            expectDrawnAsDocumented(setupFor(640, 480, pattern, size, 5, RedrawFull),
                                    setupFor(640, 480, pattern, 1, 5, RedrawFull));
        }
    }
}

// Size 1 worked by hand: ox = oy = 1, so the element column is x + 1 and the row y + 1.
TEST_F(ReferenceImage, SizeOneByHand) {
    start(640, 480);
    for (int16_t pattern = 1; pattern <= 3; ++pattern) {
        SCOPED_TRACE(testing::Message() << "pattern " << pattern);
        drawPattern(setupFor(640, 480, pattern, 0, 0, RedrawFull));
        const Frame frame = currentFrame();
        for (int y = 0; y < 480; y += 37) {
            for (int x = 0; x < 640; ++x) {
                const int parity = (x + y) & 1;
                const int bit = pattern == 1 ? parity : (pattern == 2 ? (x + 1) & 1 : (y + 1) & 1);
                ASSERT_EQ(frame.at(x, y), 2 * bit + parity) << "(" << x << ", " << y << ")";
            }
        }
    }
}

// A fixsize the remote command set past the screen: exactly the square's pixels on the
// screen are drawn and nothing lands outside the frame.
TEST_F(ReferenceImage, FixationSquarePastTheScreenIsClippedToIt) {
    struct Case {
        int16_t drawnBefore;
        int16_t fixsize;
        int16_t pattern;
    };
    const Case cases[] = {
        {8, 500, 1}, {8, 384, 4}, {8, 32767, 6}, {32767, 0, 2}, {20000, 9, 7}, {0, 450, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.drawnBefore << " then " << c.fixsize << " pattern " << c.pattern);
        start(1024, 768);
        drawnFixsize = c.drawnBefore;
        const PatternSetup setup = setupFor(1024, 768, c.pattern, 45, c.fixsize, RedrawFixation);
        expectDrawnAsDocumented(setup, setup);
        EXPECT_EQ(drawnFixsize, c.fixsize);
    }
}

// A draw that keeps the mode while only height changed: the image is that of the record's
// height; rows the mode does not have are skipped, rows it has beyond height left alone.
TEST_F(ReferenceImage, HeightOtherThanTheModesIsDrawnWithinTheFrame) {
    for (int16_t height : {int16_t{600}, int16_t{1200}, int16_t{1024}}) {
        for (int16_t pattern : {int16_t{1}, int16_t{3}, int16_t{4}, int16_t{6}}) {
            SCOPED_TRACE(testing::Message() << "height " << height << " pattern " << pattern);
            start(1024, 768);
            const PatternSetup setup = setupFor(1024, height, pattern, 45, 8, RedrawFull);
            expectDrawnAsDocumented(setup, setup);
        }
    }
}

// Without a ring table the dartboards are drawn as the windmills of the same radius.
TEST_F(ReferenceImage, DartboardWithoutRingTableIsDrawnAsTheWindmill) {
    config.allocationLimitBytes = 1024 + 128;  // the serial ring and its loss marks, no more
    for (int16_t pattern : {int16_t{6}, int16_t{7}}) {
        SCOPED_TRACE(testing::Message() << "pattern " << pattern);
        start(800, 600);
        const int16_t windmill = static_cast<int16_t>(pattern - 2);
        expectDrawnAsDocumented(setupFor(800, 600, pattern, 45, 10, RedrawFull),
                                setupFor(800, 600, windmill, 45, 10, RedrawFull));
        EXPECT_EQ(drawnFixsize, 10);
    }
}

}  // namespace
