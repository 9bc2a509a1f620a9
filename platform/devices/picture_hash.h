// The hash of a picture in video memory, as session records keep it after each draw.
#ifndef PLATFORM_DEVICES_PICTURE_HASH_H
#define PLATFORM_DEVICES_PICTURE_HASH_H

#include <stdint.h>

#include "platform/devices/vbe_bios.h"

uint64_t pictureHash(const uint8_t *memory, uint32_t bytesPerLine, uint32_t width, uint32_t height);
// The picture's colour indices, row by row, width bytes of each: FNV-1a (64-bit) over their
// little-endian 8-byte words, a last short word padded with zero bytes.

uint64_t vbePictureHash(const VbeBios &bios);
// pictureHash of the current mode's visible frame in video memory: the rows that lie in it
// (none in a text mode).

#endif
