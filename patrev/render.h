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

#endif
