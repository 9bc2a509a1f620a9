/*
 * Turns an image of palette indices into 32-bit pixels: buildDacLookup makes the table for one
 * palette, and convertIndexImage replaces each index byte through it.
 */
#include "platform/desktop/dac_image.h"

#include "platform/devices/vbe_bios.h"

void buildDacLookup(const uint8_t *dacRgb, uint32_t lookup[256]) {
    for (int i = 0; i < 256; ++i) {
        // The mask drops the two high bits, so a byte of 0x7F counts as 63.
        uint32_t red = vbeDacTo8Bit(dacRgb[3 * i] & 0x3F);
        uint32_t green = vbeDacTo8Bit(dacRgb[3 * i + 1] & 0x3F);
        uint32_t blue = vbeDacTo8Bit(dacRgb[3 * i + 2] & 0x3F);
        lookup[i] = 0xFF000000u | (red << 16) | (green << 8) | blue;
    }
}

void convertIndexImage(const uint8_t *indices, uint32_t indexPitch, uint16_t width, uint16_t height,
                       const uint32_t lookup[256], uint32_t *pixels, uint32_t pixelPitch) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *from = indices + y * indexPitch;
        uint32_t *to = pixels + y * pixelPitch;
        for (uint32_t x = 0; x < width; ++x) {
            to[x] = lookup[from[x]];
        }
    }
}

Placement centreImage(int32_t imageWidth, int32_t imageHeight, int32_t outputWidth,
                      int32_t outputHeight) {
    Placement placement;
    // The division truncates towards zero: 1024 on 1366 gives 171, 1024 on 800 gives -112.
    placement.x = (outputWidth - imageWidth) / 2;
    placement.y = (outputHeight - imageHeight) / 2;
    return placement;
}
