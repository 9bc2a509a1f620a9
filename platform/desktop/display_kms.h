// The console's own display, where no display server runs: DRM/KMS on the Linux PC
// (platform/posix/display_kms.cpp), none elsewhere (display_kms_none.cpp). display_sdl.cpp
// hands each of display.h's calls to it once kmsDisplayChosen said so.
#ifndef PLATFORM_DESKTOP_DISPLAY_KMS_H
#define PLATFORM_DESKTOP_DISPLAY_KMS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/desktop/display.h"
#include "platform/desktop/host.h"

bool kmsDisplayChosen();
// No display server named (DISPLAY, WAYLAND_DISPLAY empty) and no SDL video driver asked for
// (SDL_VIDEODRIVER empty): the console's KMS device, where this system has one.
bool kmsStart(const HostSettings &settings);
// A new run with these settings, and the device and its connector, once per process; false
// (said on standard error, beginning "no display: ") when there is none that can be driven.
bool kmsDeviceReady();
// The device as kmsStart found it, the run's figures left as they are.
std::vector<VbeModeSize> kmsModesShown(const std::vector<VbeModeSize> &table,
                                       std::string &photodiodeRefusal);
// The modes of the table the output shows 1:1, and why the photodiode square asked for would
// hide the stimulus in one of them (photodiode.h; "" when it would not).
bool kmsOpen(uint16_t width, uint16_t height);
void kmsClose();
// Gives the console its mode back; the device stays open for the next mode.
bool kmsIsOpen();
void kmsPresent(uint64_t frame, const uint8_t *indices, uint32_t indexPitch, bool imageChanged,
                const uint8_t *dacRgb);
void kmsPumpEvents(std::vector<DisplayKey> &keys);
void kmsStatistics(HostStatistics &statistics);
void kmsTriggerByte(uint8_t value);
const std::vector<MissedFrame> &kmsMissedFrames();
DisplayModeInUse kmsModeInUse();

struct TriggerFlipSpread {
    uint64_t count;   // trigger bytes written after a load that flipped
    uint64_t before;  // of them, written before their flip's event time
    int64_t minNs;    // trigger byte's time minus its flip's event time
    int64_t medianNs;
    int64_t maxNs;
};
bool kmsTriggerFlipSpread(TriggerFlipSpread &spread);
// Where the kernel's page-flip events timed the frames: the trigger's place against the flip it
// belongs to, from the first trigger byte on; false elsewhere or before any.

#endif
