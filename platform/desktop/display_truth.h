// Whether the display in use shows the picture as it is (display_truth.cpp): which display
// server SDL talks to, and the checks before and after a window opens that refuse a picture the
// desktop would scale, move or crop.
#ifndef PLATFORM_DESKTOP_DISPLAY_TRUTH_H
#define PLATFORM_DESKTOP_DISPLAY_TRUTH_H

#include <SDL.h>
#include <stdint.h>

#include "platform/desktop/host.h"

enum DisplayServer { ServerX11, ServerXWayland, ServerWayland, ServerOther };

DisplayServer serverInUse(int displayIndex);
const char *serverName(DisplayServer server);
bool invisibleDriver();
// SDL's drivers that show nothing (offscreen, dummy).
bool serverSwitchesModes(DisplayServer server);
// Its display modes are real ones, not the output's own scaled.
bool switchAllowed(const HostSettings &settings, DisplayServer server);
// --display-mode=switch can be met; else says why.
bool xwaylandShowsOneToOne(DisplayServer server, int displayIndex, const SDL_DisplayMode &desktop);
// XWayland hands its windows to the compositor unscaled; else says why (once).
bool windowCoversOutput(SDL_Window *window, int displayIndex, bool windowed);
// Waits a bounded time for the window manager to give a full-screen window its whole output;
// false, said, when it does not.
bool shownOneToOne(const HostSettings &settings, DisplayServer server, uint16_t width,
                   uint16_t height, int wantedWidth, int wantedHeight, int drawableWidth,
                   int drawableHeight);
// After a window opened: the drawable is the output patrev believes in (wanted), and the image
// fits it; else says why.

#endif
