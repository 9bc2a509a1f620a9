// Choosing a KMS mode for patrev: the arithmetic of the connector's mode list, apart from the
// device (display_kms.cpp), so that tests reach it.
#ifndef PLATFORM_POSIX_KMS_MODES_H
#define PLATFORM_POSIX_KMS_MODES_H

#include <stdint.h>

#include <string>
#include <vector>

struct KmsMode {
    uint16_t width;
    uint16_t height;
    uint32_t clockKhz;
    uint16_t htotal;
    uint16_t vtotal;
    bool interlaced;
    bool doubleScan;
    bool preferred;
    uint32_t vrefresh;  // the driver's rounded rate
};

uint32_t kmsModeMilliHz(const KmsMode &mode);
// The frame rate its timings give (the pixel clock over the totals), in mHz; the driver's
// rounded rate where the timings are missing.

struct KmsModeWish {
    uint16_t width;  // the size wanted
    uint16_t height;
    double refreshHz;   // > 0: that rate within 0.5 Hz
    int32_t currentAt;  // the mode the output shows now, -1 for none
};
int32_t kmsChooseMode(const std::vector<KmsMode> &modes, const KmsModeWish &wish);
// The index of the mode to set: of the wanted size, at the rate asked for, else the current
// mode's rate, else the preferred mode, else the highest rate; -1 when there is none.
int32_t kmsNativeMode(const std::vector<KmsMode> &modes, int32_t currentAt);
// The output's own mode: the one it shows now, else the preferred, else the first; -1 for none.
bool kmsFlipsPaced(int64_t firstNs, uint32_t firstSequence, int64_t lastNs, uint32_t lastSequence,
                   int flips, uint32_t milliHz, std::string &why);
// A probe's page-flip events, the first and the last of flips more: the vertical blank paces
// them only when its counter moved and they took at least half a period each; else why not.
std::string kmsRatesOfSize(const std::vector<KmsMode> &modes, uint16_t width, uint16_t height);
// "60.00 Hz, 75.03 Hz" for the modes of that size, or "none".

#endif
