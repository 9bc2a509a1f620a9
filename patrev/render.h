// The pattern renderer: draws the image of colour indices 0 to 4 that the palettes animate.
#ifndef PATREV_RENDER_H
#define PATREV_RENDER_H

#include <stdint.h>

#include "patrev/settings.h"

const int16_t FixationIndex = 4;

extern int16_t drawnFixsize;
// The fixsize the last draw ran with; 0 at start.

void resetRenderState();
// Program-start state of the renderer.

void drawPattern(const PatternSetup &setup);
// Draws what setup.redraw asks for (whole screen, or the fixation square), polling the serial
// line every 100 pixels. An illegal pattern type ends the program.

// The sector F of the windmill and dartboard within a quadrant (0 to 5, before the quadrant
// additions) for one row, found without an arc sine per pixel. Along a row F never grows with
// dx, so five thresholds decide it; each is settled by the arc sine formula itself.
const int16_t QuadrantSectors = 6;

struct SectorRow {
    int16_t firstDxBelow[QuadrantSectors];  // [k]: the smallest dx whose F is below k; [0] = 0
};

void prepareSectorRow(int16_t dy, SectorRow &row);
// The thresholds of the rows at distance dy from the centre.

inline int16_t sectorAt(const SectorRow &row, int16_t dx) {
    int16_t sector = 0;
    for (int16_t k = 1; k < QuadrantSectors; ++k) {
        sector = static_cast<int16_t>(sector + (dx < row.firstDxBelow[k] ? 1 : 0));
    }
    return sector;
}
// F of the pixel at dx in that row.

inline int16_t stepWholeRadius(int16_t radius, int32_t squared) {
    while (radius > 0 && static_cast<int32_t>(radius) * radius > squared) {
        --radius;
    }
    while (static_cast<int32_t>(radius + 1) * (radius + 1) <= squared) {
        ++radius;
    }
    return radius;
}
// trunc(sqrt(squared)), found from a neighbouring pixel's whole radius in a step or two.

// The rows of the windmill and dartboard as runs of dx with one value each: F plus the ring
// index (the dartboard), or OutsideDisc where the whole radius E reaches R. The boundaries are
// the sector thresholds, the radii where the ring index changes and the edge of the disc.
const int16_t OutsideDisc = -1;
const int16_t MaxSectorRuns = 48;  // 5 thresholds, at most 30 ring starts of a 16-bit R, 2 more

struct SectorRun {
    int16_t first;  // dx
    int16_t last;
    int16_t sector;
};

void prepareSectorDisc(int16_t radius, const int16_t *rings);
// R of the draw and its ring table (R + 1 entries, or null: no rings), kept until the next call.

int16_t sectorRunsOfRow(int16_t dy, int16_t farthestDx, SectorRun *runs);
// The runs covering dx 0 to farthestDx, in ascending order, of the rows at distance dy; their
// number, at most MaxSectorRuns.

#endif
