// The pattern renderer: one pass over the region, top to bottom and left to right, each pixel's
// colour index from its pattern type, the fixation disc on top, the serial line polled
// every 100 pixels.
//
// The formulas are followed exactly, but not evaluated naively: element columns and rows are
// counted rather than divided per pixel, the whole radius is stepped from the neighbouring
// pixel's, and the sector comes from per-row thresholds (SectorRow). All three give the
// formula's value for every pixel.
#include "patrev/render.h"

#include "patrev/settings.h"
#include "platform/console.h"
#include "platform/pc.h"
#include "serial/serial.h"
#include "vbe/vbe.h"

int16_t drawnFixsize = 0;

namespace {

// The stored constants of the radius, angle and ring width arithmetic.
const double Pi = 3.1415926535;
const double RadiusEpsilon = 0.000001;
const double RoundingHalf = 0.5;

const int16_t SectorsPerCircle = 24;
const int16_t PollInterval = 100;
const int16_t FixationLimitDivisor = 32;
const int16_t InnermostRadius = 5;  // rings are cut while the outer radius is above this
const int16_t Largest16 = 32767;
const int16_t Smallest16 = -32768;

const int16_t Luminance = 0;
const int16_t Checkerboard = 1;
const int16_t VerticalBars = 2;
const int16_t HorizontalBars = 3;
const int16_t Windmill = 4;
const int16_t WindmillFullScreen = 5;
const int16_t Dartboard = 6;
const int16_t DartboardFullScreen = 7;

// Where the threshold search starts: cot(k * 15 degrees), the exact boundary dx / dy of
// sector k. Only a first guess; the arc sine formula settles each threshold.
const double sectorCotangents[QuadrantSectors] = {0.0, 3.7320508, 1.7320508,
                                                  1.0, 0.5773503, 0.2679492};

int16_t pollCount;

// Everything one draw prepares before its first pixel.
struct Draw {
    int16_t pattern;
    int16_t size;  // the element size in use: at least 1
    int16_t cx;
    int16_t cy;
    int16_t ox;
    int16_t oy;
    int16_t limit;  // L: the largest dx and dy the fixation disc reaches
    int16_t fixsize;
    int16_t radius;  // R of types 4 to 7
    int16_t left;
    int16_t right;
    const int16_t *rings;  // null: the sector alone decides (windmills, or no ring table)
};

// The fixation disc's share of one row.
struct FixationRow {
    bool active;
    int16_t first;  // the columns with dx <= L
    int16_t last;
    int32_t dySquared;
};

// (value / size) AND 1 and value mod size, kept while value steps by one with 16-bit
// wrap-around: division truncating toward zero, as the element formulas ask.
struct ElementCounter {
    int16_t value;
    int16_t remainder;
    int16_t odd;
};

int16_t distanceFromCentre(int16_t position, int16_t centre) {
    return position < centre ? static_cast<int16_t>(centre - (position + 1))
                             : static_cast<int16_t>(position - centre);
}

void startElement(ElementCounter &counter, int16_t value, int16_t size) {
    counter.value = value;
    counter.remainder = static_cast<int16_t>(value % size);
    counter.odd = static_cast<int16_t>((value / size) & 1);
}

void advanceElement(ElementCounter &counter, int16_t size) {
    if (counter.value == Largest16) {
        startElement(counter, Smallest16, size);
        return;
    }
    if (counter.value < 0 && counter.remainder == 0) {
        // Below zero the quotient rises as soon as the value leaves a multiple of size.
        counter.odd = static_cast<int16_t>(counter.odd ^ 1);
        counter.remainder = static_cast<int16_t>(1 - size);
    } else {
        counter.remainder = static_cast<int16_t>(counter.remainder + 1);
        if (counter.remainder == size) {
            counter.remainder = 0;
            counter.odd = static_cast<int16_t>(counter.odd ^ 1);
        }
    }
    counter.value = static_cast<int16_t>(counter.value + 1);
}

int16_t sectorByFormula(int16_t dx, int16_t dy) {
    const double x = dx;
    const double y = dy;
    const double r = squareRoot(x * x + y * y);
    return static_cast<int16_t>(
        static_cast<int32_t>(SectorsPerCircle * arcSine(y / (r + RadiusEpsilon)) / (2.0 * Pi)));
}

int16_t ringWidth(int16_t outerRadius) {
    return static_cast<int16_t>(static_cast<int32_t>(2.0 * Pi * outerRadius / SectorsPerCircle));
}

int16_t *buildRingTable(int16_t radius) {
    int16_t *table = static_cast<int16_t *>(
        allocateZeroed(static_cast<uint16_t>(radius + 1), static_cast<uint16_t>(sizeof(int16_t))));
    if (table == nullptr) {
        return nullptr;
    }
    int16_t ring = 0;
    int16_t outer = radius;
    int16_t width = ringWidth(radius);
    int16_t inner = 0;
    for (;;) {
        for (int16_t i = 0; i < width; ++i) {
            table[outer - i] = ring;
        }
        inner = static_cast<int16_t>(outer - width);
        ring = static_cast<int16_t>(ring + 1);
        outer = inner;
        width = ringWidth(inner);
        if (outer <= InnermostRadius) {
            break;
        }
    }
    // The innermost part skips an index, so it shows the pattern bit of the last ring.
    ring = static_cast<int16_t>(ring + 1);
    for (int16_t i = inner; i >= 1; --i) {
        table[i] = ring;
    }
    return table;
}

void writeDecimal(int16_t value, char *&out) {
    int32_t magnitude = value;
    if (magnitude < 0) {
        *out++ = '-';
        magnitude = -magnitude;
    }
    char digits[6];
    int16_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) {
        *out++ = digits[--count];
    }
}

[[noreturn]] void endWithIllegalPattern(int16_t pattern) {
    restoreVideoMode();
    const char *prefix = "Illegal pattern type: ";
    char message[40];
    char *out = message;
    while (*prefix != '\0') {
        *out++ = *prefix++;
    }
    writeDecimal(pattern, out);
    *out++ = '\n';
    *out = '\0';
    consoleWrite(message);
    printUsage();
}

bool isLegalPattern(int16_t pattern) {
    return pattern >= Luminance && pattern <= DartboardFullScreen;
}

FixationRow fixationRow(const Draw &draw, int16_t dy) {
    FixationRow row;
    row.active = draw.fixsize > 0 && dy <= draw.limit;
    row.first = static_cast<int16_t>(draw.cx - draw.limit - 1);
    row.last = static_cast<int16_t>(draw.cx + draw.limit);
    row.dySquared = static_cast<int32_t>(dy) * dy;
    return row;
}

int16_t withFixation(const Draw &draw, const FixationRow &row, int16_t x, int16_t index) {
    if (!row.active || x < row.first || x > row.last) {
        return index;
    }
    const int16_t dx = distanceFromCentre(x, draw.cx);
    const int32_t squared = static_cast<int32_t>(dx) * dx + row.dySquared;
    const int16_t rounded = static_cast<int16_t>(
        static_cast<int32_t>(squareRoot(static_cast<double>(squared)) + RoundingHalf));
    return rounded <= draw.fixsize ? FixationIndex : index;
}

void emitPixel(int16_t x, int16_t y, int16_t index) {
    pollCount = static_cast<int16_t>(pollCount + 1);
    if (pollCount == PollInterval) {
        serialAvailable();
        pollCount = 0;
    }
    putPixel(x, y, index);
}

// Types 0 to 3: the pattern bit from the element column, the element row, or both.
void drawElementRow(const Draw &draw, int16_t y, int16_t rowOdd) {
    const FixationRow fixation = fixationRow(draw, distanceFromCentre(y, draw.cy));
    const bool columns = draw.pattern == Checkerboard || draw.pattern == VerticalBars;
    const bool rows = draw.pattern == Checkerboard || draw.pattern == HorizontalBars;
    const bool luminance = draw.pattern == Luminance;
    const int16_t rowBit = luminance ? 1 : (rows ? rowOdd : 0);
    const int16_t columnMask = columns ? 1 : 0;
    const int16_t forcedParity = luminance ? 1 : 0;

    ElementCounter column;
    startElement(column, static_cast<int16_t>(draw.left + draw.ox), draw.size);
    for (int32_t position = draw.left; position <= draw.right; ++position) {
        const int16_t x = static_cast<int16_t>(position);
        const int16_t parity = static_cast<int16_t>(((x + y) & 1) | forcedParity);
        const int16_t bit = static_cast<int16_t>((column.odd & columnMask) ^ rowBit);
        emitPixel(x, y, withFixation(draw, fixation, x, static_cast<int16_t>(2 * bit + parity)));
        advanceElement(column, draw.size);
    }
}

// Types 4 to 7.
void drawSectorRow(const Draw &draw, int16_t y) {
    const int16_t dy = distanceFromCentre(y, draw.cy);
    const FixationRow fixation = fixationRow(draw, dy);
    const int16_t lowerHalf = y >= draw.cy ? 1 : 0;
    SectorRow sectors = {};
    if (dy < draw.radius) {
        // Every pixel of a row with dy >= R is outside the disc: no sector is asked for.
        prepareSectorRow(dy, sectors);
    }
    const int16_t firstDx = distanceFromCentre(draw.left, draw.cx);
    int16_t wholeRadius = static_cast<int16_t>(static_cast<int32_t>(
        squareRoot(static_cast<double>(static_cast<int32_t>(firstDx) * firstDx) +
                   static_cast<double>(fixation.dySquared))));
    for (int32_t position = draw.left; position <= draw.right; ++position) {
        const int16_t x = static_cast<int16_t>(position);
        const int16_t dx = distanceFromCentre(x, draw.cx);
        wholeRadius =
            stepWholeRadius(wholeRadius, static_cast<int32_t>(dx) * dx + fixation.dySquared);
        const int16_t parity = static_cast<int16_t>((x + y) & 1);
        int16_t index;
        if (wholeRadius >= draw.radius) {
            index = static_cast<int16_t>(3 * parity);
        } else {
            int16_t sector = sectorAt(sectors, dx);
            if (draw.rings != nullptr) {
                sector = static_cast<int16_t>(sector + draw.rings[wholeRadius]);
            }
            sector = static_cast<int16_t>(sector + (x >= draw.cx ? 1 : 0) + lowerHalf);
            index = static_cast<int16_t>(2 * (sector & 1) + parity);
        }
        emitPixel(x, y, withFixation(draw, fixation, x, index));
    }
}

int32_t largerOf(int32_t a, int32_t b) {
    return a > b ? a : b;
}

int32_t smallerOf(int32_t a, int32_t b) {
    return a < b ? a : b;
}

}  // namespace

void resetRenderState() {
    drawnFixsize = 0;
    pollCount = 0;
}

void prepareSectorRow(int16_t dy, SectorRow &row) {
    row.firstDxBelow[0] = 0;
    for (int16_t k = 1; k < QuadrantSectors; ++k) {
        double guess = dy * sectorCotangents[k];
        if (guess > Largest16) {
            guess = Largest16;
        }
        int16_t dx = static_cast<int16_t>(static_cast<int32_t>(guess));
        if (sectorByFormula(dx, dy) < k) {
            while (dx > 0 && sectorByFormula(static_cast<int16_t>(dx - 1), dy) < k) {
                --dx;
            }
        } else {
            // No dx of a 16-bit screen reaches Largest16: a threshold there means "never".
            while (dx < Largest16 && sectorByFormula(dx, dy) >= k) {
                ++dx;
            }
        }
        row.firstDxBelow[k] = dx;
    }
}

void drawPattern(const PatternSetup &setup) {
    const int16_t cx = static_cast<int16_t>(setup.width / 2);
    const int16_t cy = static_cast<int16_t>(setup.height / 2);

    // The region in 32 bits, clipped to the screen: a fixation square larger than the screen
    // keeps exactly its pixels on the screen.
    int32_t left = 0;
    int32_t right = static_cast<int32_t>(setup.width) - 1;
    int32_t top = 0;
    int32_t bottom = static_cast<int32_t>(setup.height) - 1;
    if (setup.redraw == RedrawFixation) {
        const int32_t reach = largerOf(drawnFixsize, setup.fixsize);
        left = largerOf(left, cx - reach - 1);
        right = smallerOf(right, cx + reach);
        top = largerOf(top, cy - reach - 1);
        bottom = smallerOf(bottom, cy + reach);
    } else if (setup.redraw != RedrawFull) {
        return;
    }

    Draw draw;
    draw.pattern = setup.pattern;
    // An element size below 1 has no elements; such a draw shows size 1.
    draw.size = setup.size < 1 ? static_cast<int16_t>(1) : setup.size;
    draw.cx = cx;
    draw.cy = cy;
    draw.ox = static_cast<int16_t>(draw.size - cx % draw.size);
    draw.oy = static_cast<int16_t>(draw.size - cy % draw.size);
    draw.limit = static_cast<int16_t>(setup.width / FixationLimitDivisor);
    draw.fixsize = setup.fixsize;
    draw.radius =
        (setup.pattern == WindmillFullScreen || setup.pattern == DartboardFullScreen) ? cx : cy;
    draw.left = static_cast<int16_t>(left);
    draw.right = static_cast<int16_t>(right);
    int16_t *ringTable = nullptr;
    if ((setup.pattern == Dartboard || setup.pattern == DartboardFullScreen) && draw.radius >= 0) {
        // Without a table the dartboard is drawn as the windmill of the same radius.
        ringTable = buildRingTable(draw.radius);
    }
    draw.rings = ringTable;
    pollCount = 0;

    if (left <= right && top <= bottom) {
        if (!isLegalPattern(setup.pattern)) {
            endWithIllegalPattern(setup.pattern);
        }
        const bool sectors = setup.pattern >= Windmill;
        ElementCounter row;
        startElement(row, static_cast<int16_t>(top + draw.oy), draw.size);
        for (int32_t position = top; position <= bottom; ++position) {
            const int16_t y = static_cast<int16_t>(position);
            if (sectors) {
                drawSectorRow(draw, y);
            } else {
                drawElementRow(draw, y, row.odd);
            }
            advanceElement(row, draw.size);
        }
    }

    drawnFixsize = setup.fixsize;
    if (ringTable != nullptr) {
        releaseBlock(ringTable);
    }
}
