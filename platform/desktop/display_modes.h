// The display's modes as SDL lists them (display_modes.cpp): a mode of a size and a rate, the
// output's real pixels, and which of the VBE modes the display in use shows 1:1.
#ifndef PLATFORM_DESKTOP_DISPLAY_MODES_H
#define PLATFORM_DESKTOP_DISPLAY_MODES_H

#include <SDL.h>
#include <stdint.h>

#include <vector>

#include "platform/desktop/display.h"
#include "platform/desktop/display_truth.h"

bool rateMatches(int reportedHz, double wantedHz);
// Within the tolerance of --display-refresh.
bool findModeWithRate(int displayIndex, uint16_t width, uint16_t height, double wantedHz,
                      SDL_DisplayMode &found);
void tellNoModeWithRate(int displayIndex, uint16_t width, uint16_t height, double wantedHz);
// Why --display-refresh cannot be met: the rates this size has (or that it has none).
bool findDisplayMode(int displayIndex, uint16_t width, uint16_t height, double wantedHz,
                     SDL_DisplayMode &found);
// A mode of exactly this size: at wantedHz when it is > 0, else preferring the desktop's rate.
void outputPixels(DisplayServer server, int displayIndex, const SDL_DisplayMode &desktop,
                  int &width, int &height);
// The output's real pixels.
uint32_t displayMilliHz(int displayIndex);
// The current mode's rate, or 60 Hz where none is reported.
std::vector<VbeModeSize> modesShownOneToOne(const std::vector<VbeModeSize> &table,
                                            DisplayServer server, int displayIndex,
                                            const SDL_DisplayMode &desktop, bool switching);
// Of the table, the sizes that fit the output (or, switching, that have a mode of their own);
// says which when any is left out.

#endif
