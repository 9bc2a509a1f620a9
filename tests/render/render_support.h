// What the renderer's tests share: a simulated PC in a VBE mode with the serial line open, the
// frame as seen by the display, and the image the documented formulas give, worked out
// pixel by pixel in the plainest way (no stepping, no thresholds).
#ifndef TESTS_RENDER_RENDER_SUPPORT_H
#define TESTS_RENDER_RENDER_SUPPORT_H

#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "patrev/settings.h"
#include "platform/sim/sim.h"

// A value the renderer never writes: marks pixels a draw must leave alone.
const uint8_t Untouched = 9;

// The stored constant of the angle arithmetic, not the full-precision one.
const double StoredPi = 3.1415926535;

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    uint8_t at(int x, int y) const { return pixels.at(static_cast<size_t>(y) * width + x); }
    uint8_t &at(int x, int y) { return pixels.at(static_cast<size_t>(y) * width + x); }
    int count(uint8_t index) const;
};

Frame currentFrame();
// The current mode's frame from the simulated display.

int distanceFromCentre(int position, int centre);
// dx or dy as documented: the two centre columns (rows) both have 0.

std::vector<int16_t> referenceRingTable(int16_t radius);
// The ring table built step by step as documented.

uint8_t referencePixel(const PatternSetup &setup, const std::vector<int16_t> &rings, int x, int y);
// The index a draw gives pixel (x, y); setup.size must be at least 1.

Frame referenceDraw(const PatternSetup &setup, int16_t drawnBefore, const Frame &before);
// The frame after drawPattern(setup), given the frame before it and drawnFixsize: the full
// screen, or the pixels with dx and dy at most the larger fixsize; only pixels of the frame.

PatternSetup setupFor(int16_t width, int16_t height, int16_t pattern, int16_t size, int16_t fixsize,
                      int16_t redraw);
// A record with the defaults and these fields.

class RenderTest : public testing::Test {
protected:
    SimConfig config;

    void start(int16_t width, int16_t height);
    // A fresh machine in the 8-bit mode of that resolution with COM1 open, as at start-up.

    static void fillFrame(uint8_t index);
    // Every pixel of the frame set to index, through the display layer.

    void TearDown() override;
};

#endif
