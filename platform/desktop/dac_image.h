// The index image through the DAC (dac_image.cpp): pure arithmetic that both ways of showing the
// picture share, the CPU conversion and the GPU's palette texture.
#ifndef PLATFORM_DESKTOP_DAC_IMAGE_H
#define PLATFORM_DESKTOP_DAC_IMAGE_H

#include <stdint.h>

void buildDacLookup(const uint8_t *dacRgb, uint32_t lookup[256]);
// dacRgb: 256 entries of red, green, blue, 6 bits each; lookup: 0xFFRRGGBB, each value scaled
// to 8 bits as the simulated PC's picture does (vbeDacTo8Bit).
void convertIndexImage(const uint8_t *indices, uint32_t indexPitch, uint16_t width, uint16_t height,
                       const uint32_t lookup[256], uint32_t *pixels, uint32_t pixelPitch);
// pixelPitch in pixels.

struct Placement {
    int32_t x;
    int32_t y;
};
Placement centreImage(int32_t imageWidth, int32_t imageHeight, int32_t outputWidth,
                      int32_t outputHeight);
// Where an unscaled image goes on an output of that size (negative: cropped evenly).

#endif
