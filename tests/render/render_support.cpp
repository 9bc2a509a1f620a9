/*
 * Computes, one pixel at a time, the image a draw should leave, and sets up the simulated machine
 * that the tests draw on. referenceDraw picks the pixels a draw touches and asks referencePixel
 * for each index; dartboard types also need the ring table, built once beforehand. The formulas
 * hold no state between calls, while the fixture resets the shared simulator, video, serial,
 * palette and render state, so start must run before a frame is filled or read.
 */
#include "tests/render/render_support.h"

#include <cmath>

#include "patrev/palette.h"
#include "patrev/render.h"
#include "platform/pc_hardware.h"
#include "serial/serial.h"
#include "vbe/vbe.h"

namespace {

// Wraps to signed 16 bits, so 40000 becomes -25536.
int16_t s16(int value) {
    return static_cast<int16_t>(value);
}

bool isDartboard(int16_t pattern) {
    return pattern == 6 || pattern == 7;
}

int16_t patternRadius(const PatternSetup &setup) {
    const bool fullScreen = setup.pattern == 5 || setup.pattern == 7;
    return s16(fullScreen ? setup.width / 2 : setup.height / 2);
}

}  // namespace

int Frame::count(uint8_t index) const {
    int n = 0;
    for (uint8_t p : pixels) {
        n += p == index ? 1 : 0;
    }
    return n;
}

// The pixels go into the frame's own vector, so later draws leave a frame already taken unchanged.
Frame currentFrame() {
    Frame frame;
    frame.width = simFrameWidth();
    frame.height = simFrameHeight();
    frame.pixels = simFrameIndices();
    return frame;
}

// The two halves mirror each other: with centre 512, positions 0 and 1023 both give 511.
int distanceFromCentre(int position, int centre) {
    return position < centre ? centre - (position + 1) : position - centre;
}

std::vector<int16_t> referenceRingTable(int16_t radius) {
    std::vector<int16_t> table(static_cast<size_t>(radius) + 1, 0);
    int16_t n = 0;
    int16_t v = radius;
    auto widthAt = [](int16_t outer) { return s16(static_cast<int>(2 * StoredPi * outer / 24)); };
    int16_t w = widthAt(radius);
    int16_t b = 0;
    // Works inwards from the rim. Radius 384 gives width trunc(100.53) = 100, so entries 384 to
    // 285 are ring 0 and the next ring starts at 284. While v is above 5 the width is at least 1,
    // so the loop ends.
    do {
        for (int i = v; i > v - w; --i) {
            table.at(i) = n;
        }
        b = s16(v - w);
        n = s16(n + 1);
        v = b;
        w = widthAt(b);
    } while (v > 5);
    // n has already moved past the last ring, so this skips a number: for radius 384 the core
    // follows ring 15 as ring 17. Entry 0 keeps its initial 0.
    n = s16(n + 1);
    for (int i = b; i >= 1; --i) {
        table.at(i) = n;
    }
    return table;
}

uint8_t referencePixel(const PatternSetup &setup, const std::vector<int16_t> &rings, int x, int y) {
    const int16_t cx = s16(setup.width / 2);
    const int16_t cy = s16(setup.height / 2);
    const int16_t size = setup.size;
    // Puts an element edge exactly on the centre: 512 and size 45 give 28, so column 511 is in
    // element 11 and column 512 in element 12.
    const int16_t ox = s16(size - cx % size);
    const int16_t oy = s16(size - cy % size);
    const int16_t limit = s16(setup.width / 32);
    const int dx = distanceFromCentre(x, cx);
    const int dy = distanceFromCentre(y, cy);
    const int parity = (x + y) & 1;
    // Element column and row in signed 16-bit arithmetic, as the program computes them.
    const int16_t column = s16(s16(x + ox) / size);
    const int16_t row = s16(s16(y + oy) / size);

    int index = 0;
    switch (setup.pattern) {
        case 0:
            index = 3;
            break;
        case 1:
            index = 2 * (s16(column + row) & 1) + parity;
            break;
        case 2:
            index = 2 * (column & 1) + parity;
            break;
        case 3:
            index = 2 * (row & 1) + parity;
            break;
        default: {
            const int16_t radius = patternRadius(setup);
            const double r = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
            const int wholeRadius = static_cast<int>(r);
            // This exit also keeps the ring lookup below within the table.
            if (wholeRadius >= radius) {
                index = 3 * parity;
                break;
            }
            // Sectors are 15 degrees wide. The small addend avoids 0 / 0 at the centre and keeps a
            // vertical angle just under 90 degrees, so f stays at most 5.
            int f = static_cast<int>(24 * std::asin(dy / (r + 0.000001)) / (2 * StoredPi));
            if (isDartboard(setup.pattern)) {
                f += rings.at(wholeRadius);
            }
            // dx and dy carry no sign, so f is equal in all four quadrants; these additions flip
            // the pattern bit across each axis.
            f += x >= cx ? 1 : 0;
            f += y >= cy ? 1 : 0;
            index = 2 * (f & 1) + parity;
        }
    }
    // Comes last so that the disc covers the pattern. Without the test for a positive fixsize,
    // size 0 would still mark the four centre pixels, whose distance is 0.
    if (setup.fixsize > 0 && dx <= limit && dy <= limit) {
        const int squared = dx * dx + dy * dy;
        // trunc(sqrt(s) + 0.5), as documented, not a library rounding.
        const double distance = std::sqrt(static_cast<double>(squared));
        const int rounded =
            static_cast<int>(distance + 0.5);  // NOLINT(bugprone-incorrect-roundings)
        // For fixsize 8, (8, 2) rounds from 8.25 to 8 and is inside; (8, 3) rounds from 8.54 to 9
        // and is not.
        if (rounded <= setup.fixsize) {
            index = 4;
        }
    }
    return static_cast<uint8_t>(index);
}

Frame referenceDraw(const PatternSetup &setup, int16_t drawnBefore, const Frame &before) {
    Frame after = before;
    std::vector<int16_t> rings;
    if (isDartboard(setup.pattern)) {
        rings = referenceRingTable(patternRadius(setup));
    }
    // Taking the larger size lets a shrinking disc be erased. A negative reach selects no pixel,
    // since distances start at 0.
    const int reach = drawnBefore > setup.fixsize ? drawnBefore : setup.fixsize;
    const int cx = setup.width / 2;
    const int cy = setup.height / 2;
    for (int y = 0; y < before.height && y < setup.height; ++y) {
        for (int x = 0; x < before.width && x < setup.width; ++x) {
            const bool inRegion =
                setup.redraw == RedrawFull ||
                (distanceFromCentre(x, cx) <= reach && distanceFromCentre(y, cy) <= reach);
            if (inRegion) {
                after.at(x, y) = referencePixel(setup, rings, x, y);
            }
        }
    }
    return after;
}

PatternSetup setupFor(int16_t width, int16_t height, int16_t pattern, int16_t size, int16_t fixsize,
                      int16_t redraw) {
    PatternSetup setup;
    setDefaults(setup);
    setup.width = width;
    setup.height = height;
    setup.pattern = pattern;
    setup.size = size;
    setup.fixsize = fixsize;
    setup.redraw = redraw;
    return setup;
}

void RenderTest::start(int16_t width, int16_t height) {
    config.logPorts = true;
    simReset(config);
    resetVbeState();
    resetSerialState();
    resetPaletteState();
    resetRenderState();
    // Must precede the mode change below, so that the mode saved is the starting one.
    saveVideoMode();
    selectSerialPort(1);
    openSerialPolled(0x03, static_cast<uint16_t>(UART_CLOCK_DIVIDEND / 9600), MCR_DTR | MCR_RTS,
                     1024);
    // On failure this returns only from start; the calling test carries on.
    ASSERT_EQ(setModeByResolution(width, height), 0);
}

void RenderTest::fillFrame(uint8_t index) {
    for (int y = 0; y < simFrameHeight(); ++y) {
        for (int x = 0; x < simFrameWidth(); ++x) {
            putPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), index);
        }
    }
}

void RenderTest::TearDown() {
    if (serialPort.ring != nullptr) {
        closeSerial();
    }
}
