// The picture's hash: what a session record keeps of each draw, and what a replay compares.
#include "platform/devices/picture_hash.h"

#include <stddef.h>
#include <string.h>

uint64_t pictureHash(const uint8_t *memory, uint32_t bytesPerLine, uint32_t width,
                     uint32_t height) {
    const uint64_t prime = 0x100000001B3ull;
    uint64_t hash = 0xCBF29CE484222325ull;
    uint64_t word = 0;
    uint32_t filled = 0;  // bytes of word so far
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *row = memory + static_cast<size_t>(y) * bytesPerLine;
        uint32_t x = 0;
        if (filled == 0) {
            // whole words straight from the row: the common case, every width a multiple of 8
            for (; x + 8 <= width; x += 8) {
                uint64_t next;
                memcpy(&next, row + x, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                next = __builtin_bswap64(next);
#endif
                hash = (hash ^ next) * prime;
            }
        }
        for (; x < width; ++x) {
            word |= static_cast<uint64_t>(row[x]) << (8 * filled);
            if (++filled == 8) {
                hash = (hash ^ word) * prime;
                word = 0;
                filled = 0;
            }
        }
    }
    if (filled > 0) {
        hash = (hash ^ word) * prime;
    }
    return hash;
}

uint64_t vbePictureHash(const VbeBios &bios) {
    uint32_t rows = bios.frameHeight;
    while (rows > 0 &&
           static_cast<size_t>(rows - 1) * bios.frameBytesPerLine + bios.frameVisibleBytesPerLine >
               bios.memory.size()) {
        --rows;
    }
    return pictureHash(bios.memory.data(), bios.frameBytesPerLine, bios.frameVisibleBytesPerLine,
                       rows);
}
