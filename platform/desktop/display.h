// The VBE BIOS model's picture on an SDL window (display_sdl.cpp): one window per mode, the
// index image through the DAC, unscaled, paced by vsync or by the retrace clock.
#ifndef PLATFORM_DESKTOP_DISPLAY_H
#define PLATFORM_DESKTOP_DISPLAY_H

#include <stdint.h>

#include <vector>

#include "platform/desktop/dac_image.h"
#include "platform/desktop/host.h"

// --- The window.
struct VbeModeSize {
    uint16_t width;
    uint16_t height;
};
void displayConfigure(const HostSettings &settings);
bool displayOpen(uint16_t width, uint16_t height);
// Opens the window for a mode; false (with a message on standard error) when SDL cannot.
void displayClose();
bool displayIsOpen();
void displayPresent(uint64_t frame, const uint8_t *indices, uint32_t indexPitch, bool imageChanged,
                    const uint8_t *dacRgb);
// Converts when the image or the DAC changed, waits for the retrace and flips; returns after.
// frame: the number of this palette load.
struct DisplayKey {
    uint8_t bytes[2];  // as translateKeyDown or translateText give them
    int count;
};
void displayPumpEvents(std::vector<DisplayKey> &keys);
// Takes the window's events: the keys typed are appended to keys. A display that went away
// ends the run (runDisplayEnds).
void displayStatistics(HostStatistics &statistics);
bool displayStartVideo();
// SDL's video once per process; false (said once on standard error) when there is no display.
std::vector<VbeModeSize> displayModesShown(const std::vector<VbeModeSize> &table);
const std::string &displayPhotodiodeRefusal();
// After displayModesShown: why the photodiode square asked for would hide the stimulus in one
// of the modes shown (photodiode.h); "" when it does not.
// Of the resolution table, the sizes the display in use shows 1:1 (all of them where the video
// cannot be started: the first mode set then says why). Says on standard error the output's
// size and the sizes kept when any is left out.
void displayTriggerByte(uint8_t value);
// The program wrote the trigger byte: the first one starts the count of missed retraces (the
// start-up's loads before it are not counted), each one sets the photodiode patch.
struct MissedFrame {
    uint64_t frame;     // the palette load whose flip came late
    uint32_t retraces;  // retraces that passed before it without a new picture
};
const std::vector<MissedFrame> &displayMissedFrames();

struct DisplayModeInUse {
    bool known;     // a window was opened
    int32_t width;  // the output's size in pixels (the mode in use)
    int32_t height;
    bool switched;   // --display-mode=switch: a mode of the image's size was set
    int32_t imageX;  // the image's top left corner on the output
    int32_t imageY;
    const char *photodiodeCorner;  // nullptr: no patch
    int32_t photodiodeSize;
    int32_t photodiodeX;
    int32_t photodiodeY;
    bool photodiodeOnBlack;  // beside the image; else over its corner
    uint16_t imageWidth;
    uint16_t imageHeight;
    int32_t reportedHz;  // as the display reports it; 0 when it reports none
    double pacingHz;     // the retrace clock's rate, or the reported rate under vsync
    bool vsync;
    bool unseenByCompositor;  // XWayland: what the compositor shows, nothing tells patrev
};
DisplayModeInUse displayModeInUse();

#endif
