// The DAC on the GPU (display_gl.cpp): index image and palette as textures, a shader looks the
// colours up.
#ifndef PLATFORM_DESKTOP_GPU_DISPLAY_H
#define PLATFORM_DESKTOP_GPU_DISPLAY_H

#include <stdint.h>

#include <string>

struct SDL_Window;
bool gpuDisplayOpen(SDL_Window *window, uint16_t width, uint16_t height, bool vsync,
                    std::string &why);
// A GL context on the window (made with SDL_WINDOW_OPENGL), the shader and the two textures for
// a mode of that size; false with the reason when any of it cannot be had.
void gpuDisplayClose();
bool gpuDisplayIsOpen();
std::string gpuDescription();
// The GL version and renderer, for the notice.
void gpuUploadImage(const uint8_t *indices, uint32_t indexPitch);
void gpuUploadPalette(const uint8_t *dacRgb);
// dacRgb: 256 entries of red, green, blue, 6 bits each, scaled as buildDacLookup does.
struct GpuSquare {
    int32_t x;  // top left corner in the drawable
    int32_t y;
    int32_t size;  // 0: none
    bool white;    // else black
};
void gpuDraw(int32_t x, int32_t y, const GpuSquare &square);
// Black, then the image unscaled with its top left corner at (x, y) of the drawable, then the
// square over it (the photodiode patch); issued at once.
void gpuFlip();
void gpuClearAndFlip();
// Black over the whole drawable, shown (the vsync probe).

#endif
