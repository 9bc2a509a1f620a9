// The two palettes the loop alternates between, the fixation colours and the palette load.
#include "patrev/palette.h"

#include "patrev/render.h"
#include "vbe/vbe.h"

uint8_t patternPalette[PaletteEntries * PaletteEntryBytes];
uint8_t counterPalette[PaletteEntries * PaletteEntryBytes];

namespace {

const int16_t Dark = 0;
const int16_t Full = 63;
const int16_t OnsetOffsetMode = 1;

const int16_t BlueByte = 0;
const int16_t GreenByte = 1;
const int16_t RedByte = 2;

struct Colour {
    int16_t red;
    int16_t green;
    int16_t blue;
};

// Indexed by the fixation colour code; every other code gives green.
const Colour fixationColours[] = {
    {Full, Dark, Dark},  // 0 red
    {Dark, Full, Dark},  // 1 green
    {Dark, Dark, Full},  // 2 blue
    {Dark, Full, Full},  // 3 cyan
    {Full, Dark, Full},  // 4 magenta
    {Full, Full, Dark},  // 5 yellow
};
const int16_t FixationColourCount = 6;
const Colour OtherCodeColour = {Dark, Full, Dark};

void zeroBuffer(uint8_t *buffer) {
    for (int16_t i = 0; i < PaletteEntries * PaletteEntryBytes; ++i) {
        buffer[i] = 0;
    }
}

}  // namespace

void resetPaletteState() {
    zeroBuffer(patternPalette);
    zeroBuffer(counterPalette);
}

void setPaletteEntry(int16_t index, int16_t red, int16_t green, int16_t blue, uint8_t *buffer) {
    uint8_t *entry = buffer + static_cast<int32_t>(index) * PaletteEntryBytes;
    entry[BlueByte] = static_cast<uint8_t>(blue);
    entry[GreenByte] = static_cast<uint8_t>(green);
    entry[RedByte] = static_cast<uint8_t>(red);
}

void setFixationColor(int16_t code) {
    const Colour colour =
        (code >= 0 && code < FixationColourCount) ? fixationColours[code] : OtherCodeColour;
    setPaletteEntry(FixationIndex, colour.red, colour.green, colour.blue, patternPalette);
    setPaletteEntry(FixationIndex, colour.red, colour.green, colour.blue, counterPalette);
}

void buildCounterPalette(int16_t mode) {
    if (mode == OnsetOffsetMode) {
        // Parity 0 white, parity 1 black: the pattern vanishes into a fine checkerboard.
        setPaletteEntry(0, Full, Full, Full, counterPalette);
        setPaletteEntry(1, Dark, Dark, Dark, counterPalette);
        setPaletteEntry(2, Full, Full, Full, counterPalette);
        setPaletteEntry(3, Dark, Dark, Dark, counterPalette);
    } else {
        // Pattern bit 0 white, pattern bit 1 black: the pattern reversed.
        setPaletteEntry(0, Full, Full, Full, counterPalette);
        setPaletteEntry(1, Full, Full, Full, counterPalette);
        setPaletteEntry(2, Dark, Dark, Dark, counterPalette);
        setPaletteEntry(3, Dark, Dark, Dark, counterPalette);
    }
}

void loadPalette(const uint8_t *buffer, int16_t entries) {
    setPaletteData(entries, buffer);
}
