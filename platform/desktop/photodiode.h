// The photodiode square's size against the output and the image (photodiode.cpp): a square that
// hides the stimulus is refused before the run starts.
#ifndef PLATFORM_DESKTOP_PHOTODIODE_H
#define PLATFORM_DESKTOP_PHOTODIODE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/desktop/display.h"

std::string photodiodeRefusal(const std::string &corner, int32_t size, int32_t outputWidth,
                              int32_t outputHeight, int32_t imageWidth, int32_t imageHeight);
// "" when a square of that side fits: within its corner of the output (at most half the
// output's width and height), and where it cannot stay beside the image (the image centred on
// the output reaches that corner), within the image's corner too (at most half its width and
// height). Else the reason, for a message.
std::string photodiodeRefusalForModes(const std::string &corner, int32_t size, bool outputIsImage,
                                      int32_t outputWidth, int32_t outputHeight,
                                      const std::vector<VbeModeSize> &images);
// The same for every image size a run may show (a remote command changes it): the first
// refusal. outputIsImage: a window or a switched mode, the output as large as each image.

#endif
