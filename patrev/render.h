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

#endif
