// The photodiode patch (photodiode_patch.cpp): where the square goes, and whether it is white in
// the frame about to be shown.
#ifndef PLATFORM_DESKTOP_PHOTODIODE_PATCH_H
#define PLATFORM_DESKTOP_PHOTODIODE_PATCH_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/desktop/gpu_display.h"

// The patch must change on the flip that shows a palette, while the trigger byte of that frame
// is written after it: the patch takes the byte that followed the same palette the last time; a
// palette that no trigger byte followed yet is taken for a phase change.
struct PatchPalette {
    uint64_t hash;
    bool lit;
};
const size_t PatchMemory = 16;  // palettes whose trigger byte the patch remembers

struct PhotodiodePatch {
    GpuSquare square = {0, 0, 0, false};  // size 0: no patch
    bool onBlack = false;                 // beside the image; else over its corner
    bool shown = false;
    bool shownLit = false;
    bool triggerSeen = false;
    bool triggerLit = false;  // the trigger byte in force is not 0
    uint64_t dacHash = 0;
    PatchPalette palettes[PatchMemory] = {};
    size_t paletteCount = 0;
    size_t paletteNext = 0;
};

void patchReset(PhotodiodePatch &patch);
// A new run: no trigger byte seen, no palette remembered.
void patchPlace(PhotodiodePatch &patch, const std::string &corner, int32_t size,
                int32_t outputWidth, int32_t outputHeight, int32_t imageX, int32_t imageY,
                int32_t imageWidth, int32_t imageHeight);
// In the output's corner where that square leaves the image alone, else on the image's corner;
// no patch when corner is "".
bool patchForPalette(PhotodiodePatch &patch, const uint8_t *dacRgb, bool dacChanged);
// The patch for the palette about to be shown; true when it differs from the one on the screen.
void patchTriggerByte(PhotodiodePatch &patch, uint8_t value);

#endif
