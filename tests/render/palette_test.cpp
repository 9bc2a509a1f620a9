// The palette buffers byte by byte, the fixation colours, the counter palette per mode, the
// load into the DAC at the next retrace, and what the viewer sees of a drawn image.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "patrev/palette.h"
#include "patrev/render.h"
#include "platform/sim/sim.h"
#include "tests/render/render_support.h"
#include "vbe/vbe.h"

namespace {

using Rgb = std::array<int, 3>;
const Rgb Black = {0, 0, 0};
const Rgb White = {63, 63, 63};
const Rgb Red = {63, 0, 0};
const Rgb Green = {0, 63, 0};

Rgb entryOf(const uint8_t *buffer, int index) {
    const uint8_t *entry = buffer + 4 * index;
    return {entry[2], entry[1], entry[0]};  // stored blue, green, red
}

Rgb dacOf(const SimTraceEntry &load, int index) {
    return {load.dac[3 * index], load.dac[3 * index + 1], load.dac[3 * index + 2]};
}

// Bytes first to the end of a buffer all zero.
bool zeroFrom(const uint8_t *buffer, int first) {
    for (int i = first; i < PaletteEntries * PaletteEntryBytes; ++i) {
        if (buffer[i] != 0) {
            return false;
        }
    }
    return true;
}

class Palettes : public testing::Test {
protected:
    void SetUp() override {
        simReset(SimConfig{});
        resetVbeState();
        resetPaletteState();
        resetRenderState();
        saveVideoMode();
        ASSERT_EQ(setModeByResolution(640, 480), 0);
    }

    // Entries 0 to 3 of patternPalette as the start-up sequence fills them.
    static void fillPatternEntries() {
        setPaletteEntry(0, 0, 0, 0, patternPalette);
        setPaletteEntry(1, 0, 0, 0, patternPalette);
        setPaletteEntry(2, 63, 63, 63, patternPalette);
        setPaletteEntry(3, 63, 63, 63, patternPalette);
    }
};

TEST_F(Palettes, EntryIsStoredBlueGreenRedAndLeavesItsFourthByte) {
    patternPalette[19] = 0x5A;
    setPaletteEntry(4, 63, 0, 0, patternPalette);
    EXPECT_EQ(patternPalette[16], 0);
    EXPECT_EQ(patternPalette[17], 0);
    EXPECT_EQ(patternPalette[18], 63);
    EXPECT_EQ(patternPalette[19], 0x5A);
    EXPECT_EQ(patternPalette[15], 0);
    EXPECT_EQ(patternPalette[20], 0);

    setPaletteEntry(1, 10, 20, 30, counterPalette);
    EXPECT_EQ(counterPalette[4], 30);
    EXPECT_EQ(counterPalette[5], 20);
    EXPECT_EQ(counterPalette[6], 10);
    EXPECT_EQ(counterPalette[7], 0);
}

TEST_F(Palettes, FixationColourCodesGoIntoEntryFourOfBoth) {
    struct Case {
        int16_t code;
        Rgb colour;
    };
    const Case cases[] = {
        {0, Red},         {1, Green}, {2, {0, 0, 63}}, {3, {0, 63, 63}}, {4, {63, 0, 63}},
        {5, {63, 63, 0}}, {6, Green}, {-1, Green},     {32767, Green},   {-32768, Green},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        resetPaletteState();
        setFixationColor(c.code);
        EXPECT_EQ(entryOf(patternPalette, 4), c.colour);
        EXPECT_EQ(entryOf(counterPalette, 4), c.colour);
        for (int index = 0; index < 4; ++index) {
            EXPECT_EQ(entryOf(patternPalette, index), Black);
            EXPECT_EQ(entryOf(counterPalette, index), Black);
        }
    }
    EXPECT_EQ(simPaletteLoads(), 0u);  // nothing reaches the DAC
}

TEST_F(Palettes, CounterPaletteFollowsTheMode) {
    struct Case {
        int16_t mode;
        Rgb entries[4];
    };
    const Case cases[] = {
        {1, {White, Black, White, Black}},  // onset/offset: parity 0 white, parity 1 black
        {0, {White, White, Black, Black}},  // reversal: pattern bit 0 white, 1 black
        {2, {White, White, Black, Black}},   {-1, {White, White, Black, Black}},
        {250, {White, White, Black, Black}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        resetPaletteState();
        setFixationColor(2);
        buildCounterPalette(c.mode);
        for (int index = 0; index < 4; ++index) {
            EXPECT_EQ(entryOf(counterPalette, index), c.entries[index]) << index;
        }
        EXPECT_EQ(entryOf(counterPalette, 4), (Rgb{0, 0, 63}));
        EXPECT_TRUE(zeroFrom(counterPalette, 4 * 5));  // entries 5 to 255 never written
    }
    // Onset/offset, then reversal again: every onset/offset entry is overwritten.
    buildCounterPalette(1);
    buildCounterPalette(0);
    const Rgb reversal[] = {White, White, Black, Black};
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(entryOf(counterPalette, index), reversal[index]);
    }
    EXPECT_EQ(simPaletteLoads(), 0u);
}

TEST_F(Palettes, ResetLeavesBothBuffersZero) {
    fillPatternEntries();
    setFixationColor(4);
    buildCounterPalette(1);
    resetPaletteState();
    EXPECT_TRUE(zeroFrom(patternPalette, 0));
    EXPECT_TRUE(zeroFrom(counterPalette, 0));
}

TEST_F(Palettes, LoadReachesTheDacAtTheNextRetrace) {
    fillPatternEntries();
    setFixationColor(0);
    buildCounterPalette(1);
    const double framePeriodNs = 1e9 / 60.0;

    const uint64_t before = simNowNs();
    loadPalette(patternPalette, 5);
    ASSERT_EQ(simTrace().size(), 1u);
    const SimTraceEntry first = simTrace().back();
    EXPECT_EQ(first.kind, SimTraceEntry::PaletteLoad);
    EXPECT_EQ(first.frame, 1u);
    const Rgb pattern[] = {Black, Black, White, White, Red};
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(dacOf(first, index), pattern[index]) << index;
    }
    // At a retrace, the first after the call, and not before the call returns.
    const double frames = static_cast<double>(first.timeNs) / framePeriodNs;
    EXPECT_NEAR(frames, std::round(frames), 1e-6);
    EXPECT_GT(first.timeNs, before);
    EXPECT_LE(static_cast<double>(first.timeNs - before), framePeriodNs + 1);
    EXPECT_GE(simNowNs(), first.timeNs);

    // The next load is one frame on; only the entries asked for change.
    setPaletteEntry(2, 1, 2, 3, counterPalette);
    loadPalette(counterPalette, 3);
    ASSERT_EQ(simTrace().size(), 2u);
    const SimTraceEntry second = simTrace().back();
    EXPECT_EQ(second.frame, 2u);
    EXPECT_NEAR(static_cast<double>(second.timeNs - first.timeNs), framePeriodNs, 1.0);
    const Rgb mixed[] = {White, Black, {1, 2, 3}, White, Red};
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(dacOf(second, index), mixed[index]) << index;
    }
}

// A colour written between loads shows from the next load of either buffer, with no redraw.
TEST_F(Palettes, FixationColourShowsFromTheNextLoadOfEitherBuffer) {
    fillPatternEntries();
    setFixationColor(4);
    buildCounterPalette(0);
    loadPalette(counterPalette, 5);
    setFixationColor(0);
    uint8_t rgb[3];
    simDacEntry(4, rgb);
    EXPECT_EQ((Rgb{rgb[0], rgb[1], rgb[2]}), (Rgb{63, 0, 63}));
    loadPalette(counterPalette, 5);
    EXPECT_EQ(dacOf(simTrace().back(), 4), Red);
    loadPalette(patternPalette, 5);
    EXPECT_EQ(dacOf(simTrace().back(), 4), Red);
}

class PalettesOverAnImage : public RenderTest {};

// What the viewer sees: under patternPalette the pattern in black and white; under the
// onset/offset counterPalette every 2 x 2 block outside the disc is two white and two black
// pixels, whatever the pattern; under the reversal counterPalette the pattern inverted.
TEST_F(PalettesOverAnImage, ViewerSeesPatternCheckerboardOrReversal) {
    start(640, 480);
    setPaletteEntry(0, 0, 0, 0, patternPalette);
    setPaletteEntry(1, 0, 0, 0, patternPalette);
    setPaletteEntry(2, 63, 63, 63, patternPalette);
    setPaletteEntry(3, 63, 63, 63, patternPalette);
    setFixationColor(4);
    drawPattern(setupFor(640, 480, 1, 45, 6, RedrawFull));
    const Frame image = currentFrame();
    auto whiteAt = [](const std::vector<uint8_t> &rgb, int x, int y) {
        const size_t at = 3 * (static_cast<size_t>(y) * 640 + x);
        return rgb[at] == 255 && rgb[at + 1] == 255 && rgb[at + 2] == 255;
    };

    loadPalette(patternPalette, 5);
    std::vector<uint8_t> rgb = simFrameRgb();
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (image.at(x, y) != FixationIndex) {
                ASSERT_EQ(whiteAt(rgb, x, y), (image.at(x, y) >> 1) == 1) << x << ", " << y;
            }
        }
    }

    buildCounterPalette(0);
    loadPalette(counterPalette, 5);
    rgb = simFrameRgb();
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (image.at(x, y) != FixationIndex) {
                ASSERT_EQ(whiteAt(rgb, x, y), (image.at(x, y) >> 1) == 0) << x << ", " << y;
            }
        }
    }

    buildCounterPalette(1);
    loadPalette(counterPalette, 5);
    rgb = simFrameRgb();
    for (int y = 0; y < 480; y += 2) {
        for (int x = 0; x < 640; x += 2) {
            bool disc = false;
            int white = 0;
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) {
                    disc = disc || image.at(x + i, y + j) == FixationIndex;
                    white += whiteAt(rgb, x + i, y + j) ? 1 : 0;
                }
            }
            if (!disc) {
                ASSERT_EQ(white, 2) << x << ", " << y;
            }
        }
    }
}

}  // namespace
