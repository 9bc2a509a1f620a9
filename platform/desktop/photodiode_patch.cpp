/*
 * Picks the place of a square and whether it is white, predicting the colour from what followed
 * the same palette before. patchPlace sets the square, patchForPalette looks up the palette's
 * hash, and patchTriggerByte then files its lit state under that hash. The trigger must therefore
 * come before the next patchForPalette, or it is credited to the wrong palette.
 */
#include "platform/desktop/photodiode_patch.h"

namespace {
const int DacBytes = 256 * 3;

uint64_t hashDac(const uint8_t *dacRgb) {
    uint64_t hash = 14695981039346656037ULL;
    for (int i = 0; i < DacBytes; ++i) {
        hash = (hash ^ dacRgb[i]) * 1099511628211ULL;
    }
    return hash;
}

bool patchLitFor(const PhotodiodePatch &patch, uint64_t hash) {
    if (!patch.triggerSeen) {
        return false;  // no trigger byte yet: 0
    }
    for (size_t i = 0; i < patch.paletteCount; ++i) {
        if (patch.palettes[i].hash == hash) {
            return patch.palettes[i].lit;
        }
    }
    // a palette not followed by a trigger byte yet: a phase change, which changes the byte
    return !patch.triggerLit;
}

// Each hash has one entry: a known one is updated in place, and a new one overwrites the oldest
// added once all 16 are taken.
void rememberPatch(PhotodiodePatch &patch, uint64_t hash, bool lit) {
    for (size_t i = 0; i < patch.paletteCount; ++i) {
        if (patch.palettes[i].hash == hash) {
            patch.palettes[i].lit = lit;
            return;
        }
    }
    patch.palettes[patch.paletteNext] = {hash, lit};
    patch.paletteNext = (patch.paletteNext + 1) % PatchMemory;
    if (patch.paletteCount < PatchMemory) {
        ++patch.paletteCount;
    }
}
}  // namespace

void patchReset(PhotodiodePatch &patch) {
    patch.triggerSeen = false;
    patch.triggerLit = false;
    patch.paletteCount = 0;
    patch.paletteNext = 0;
}

void patchPlace(PhotodiodePatch &patch, const std::string &corner, int32_t size,
                int32_t outputWidth, int32_t outputHeight, int32_t imageX, int32_t imageY,
                int32_t imageWidth, int32_t imageHeight) {
    patch.square = {0, 0, 0, false};
    if (corner.empty()) {
        return;
    }
    bool right = corner.find("right") != std::string::npos;
    bool bottom = corner.find("bottom") != std::string::npos;
    int32_t x = right ? outputWidth - size : 0;
    int32_t y = bottom ? outputHeight - size : 0;
    // Touching edges count as apart: with size 320, output width 1920 and an image 1280 wide at
    // 320, right gives x = 1600, which equals the image's end.
    bool apart = x + size <= imageX || x >= imageX + imageWidth || y + size <= imageY ||
                 y >= imageY + imageHeight;
    if (!apart) {
        x = right ? imageX + imageWidth - size : imageX;
        y = bottom ? imageY + imageHeight - size : imageY;
    }
    patch.square = {x, y, size, false};
    patch.onBlack = apart;
    // Makes the next patchForPalette hash afresh and report a change, even if the colour is the
    // same.
    patch.shown = false;
}

bool patchForPalette(PhotodiodePatch &patch, const uint8_t *dacRgb, bool dacChanged) {
    if (patch.square.size == 0) {
        return false;
    }
    if (dacChanged || !patch.shown) {
        patch.dacHash = hashDac(dacRgb);
    }
    patch.square.white = patchLitFor(patch, patch.dacHash);
    bool changed = !patch.shown || patch.square.white != patch.shownLit;
    patch.shown = true;
    patch.shownLit = patch.square.white;
    return changed;
}

void patchTriggerByte(PhotodiodePatch &patch, uint8_t value) {
    patch.triggerSeen = true;
    patch.triggerLit = value != 0;
    // Without a square patchForPalette returns before hashing, so dacHash may be stale.
    if (patch.square.size > 0) {
        rememberPatch(patch, patch.dacHash, patch.triggerLit);
    }
}
