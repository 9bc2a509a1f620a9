// The two five-entry palettes, the fixation colours and the palette load.
#ifndef PATREV_PALETTE_H
#define PATREV_PALETTE_H

#include <stdint.h>

const int16_t PaletteEntries = 256;
const int16_t PaletteEntryBytes = 4;  // blue, green, red, 0

extern uint8_t patternPalette[PaletteEntries * PaletteEntryBytes];
extern uint8_t counterPalette[PaletteEntries * PaletteEntryBytes];

void resetPaletteState();
// Both buffers all zero, as at program start.

void setPaletteEntry(int16_t index, int16_t red, int16_t green, int16_t blue, uint8_t *buffer);
// Writes blue, green, red into bytes 0 to 2 of the entry; byte 3 is left alone.

void setFixationColor(int16_t code);
// The colour of the code into entry 4 of patternPalette, then of counterPalette. Loads nothing.

void buildCounterPalette(int16_t mode);
// Entries 0 to 3 of counterPalette: onset/offset for mode 1, reversal for every other value.

void loadPalette(const uint8_t *buffer, int16_t entries);
// Loads the leading entries into the DAC; returns after the vertical retrace.

#endif
