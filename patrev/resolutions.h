// patrev's resolutions: the remote width and height commands take their pair from this table,
// and tools that plan for patrev read the same table.
#ifndef PATREV_RESOLUTIONS_H
#define PATREV_RESOLUTIONS_H

#include <stdint.h>

struct Resolution {
    int16_t width;
    int16_t height;
};

const Resolution resolutions[] = {
    {640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 1024}, {1600, 1200},
};
const int16_t resolutionCount = static_cast<int16_t>(sizeof(resolutions) / sizeof(resolutions[0]));
// Taken for a width or height that the table does not hold.
const Resolution fallbackResolution = {1024, 768};

#endif
