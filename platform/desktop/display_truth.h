// Whether the display in use shows the picture as it is (display_truth.cpp): which display
// server SDL talks to, and the checks before and after a window opens that refuse a picture the
// desktop would scale, move or crop.
#ifndef PLATFORM_DESKTOP_DISPLAY_TRUTH_H
#define PLATFORM_DESKTOP_DISPLAY_TRUTH_H

#include <SDL.h>
#include <stdint.h>

#include <string>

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
bool xwaylandRefused(DisplayServer server, int displayIndex);
// The server is XWayland, which cannot be run on: said once, with what to do.
bool windowCoversOutput(SDL_Window *window, int displayIndex, bool windowed);
// Waits a bounded time for the window manager to give a full-screen window its whole output;
// false, said, when it does not.
bool shownOneToOne(const HostSettings &settings, DisplayServer server, uint16_t width,
                   uint16_t height, int wantedWidth, int wantedHeight, int drawableWidth,
                   int drawableHeight);
// After a window opened: the drawable is the output patrev believes in (wanted), and the image
// fits it; else says why.

// Where the picture is, as SDL knows it: what "1:1 at the centre" rests on for the whole run.
struct WindowGeometry {
    int drawableWidth;
    int drawableHeight;
    int windowX;
    int windowY;
    int windowWidth;
    int windowHeight;
    SDL_Rect bounds;  // the display's
    int modeWidth;    // the display's current mode
    int modeHeight;
    int orientation;  // SDL_DisplayOrientation
    int screenWidth;  // as the window system has it (0: it cannot say)
    int screenHeight;
};
WindowGeometry geometryNow(SDL_Window *window, int displayIndex, int drawableWidth,
                           int drawableHeight);
bool geometryChanged(const WindowGeometry &was, const WindowGeometry &now, bool windowed,
                     std::string &what);
// Whether the picture would no longer be 1:1 where it was: for a window only its drawable, in
// full screen the window's place and size, the display's bounds, mode and rotation too. what:
// the change, for the operator.

#endif
