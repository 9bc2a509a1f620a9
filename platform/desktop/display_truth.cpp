// Every display server shows the drawable 1:1 or the window is refused: Wayland without its
// emulated modes, HiDPI windows, a window manager that keeps a full-screen window framed; and
// XWayland, which hides what the compositor does with the picture.
#include "platform/desktop/display_truth.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/desktop/clock.h"
#include "platform/desktop/display_system.h"
#include "platform/desktop/notices.h"

namespace {
// A full-screen window not yet covering its output is asked again after this, refused after
// that (a loaded machine's window manager may take a while).
const int64_t PlacementAskAgainNs = 1000000000;
const int64_t PlacementWaitNs = 5000000000;

bool xwaylandSaid = false;  // the refusal, said once
}  // namespace

const char *serverName(DisplayServer server) {
    switch (server) {
        case ServerX11:
            return "X11";
        case ServerXWayland:
            return "XWayland";
        case ServerWayland:
            return "Wayland";
        default:
            return SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "none";
    }
}

// XWayland's RandR modes are emulated by scaling the window: patrev must never set one.
DisplayServer serverInUse(int displayIndex) {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) {
        return ServerOther;
    }
    if (strcmp(driver, "wayland") == 0) {
        return ServerWayland;
    }
    if (strcmp(driver, "x11") != 0) {
        return ServerOther;
    }
    // Xwayland names its RandR outputs so, and says so by an extension from 23.1 on; a
    // WAYLAND_DISPLAY in the environment says nothing of the X server DISPLAY names
    const char *name = SDL_GetDisplayName(displayIndex);
    bool xwayland = (name != nullptr && strncmp(name, "XWAYLAND", 8) == 0) || xServerIsXwayland();
    return xwayland ? ServerXWayland : ServerX11;
}

bool invisibleDriver() {
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
}

// Between XWayland and the screen sits a compositor that tells X clients nothing: not which
// frames it showed (without a GPU, Xwayland's Present counter is a timer of its own), nor that it
// blanked or locked the screen. A recording there could send triggers for pictures nobody saw.
bool xwaylandRefused(DisplayServer server, int displayIndex) {
    if (server != ServerXWayland || xwaylandSaid) {
        return xwaylandSaid;
    }
    xwaylandSaid = true;
    const char *asked = getenv("SDL_VIDEODRIVER");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    std::string todo;
    if (asked != nullptr && asked[0] != '\0') {
        todo = "unset SDL_VIDEODRIVER (it names \"" + std::string(asked) +
               "\") or set SDL_VIDEODRIVER=wayland";
    } else if (wayland == nullptr || wayland[0] == '\0') {
        todo =
            "WAYLAND_DISPLAY is not set; set it to the compositor's socket, as the desktop's "
            "own terminal has it";
    } else {
        todo = "SDL could not open the Wayland display \"" + std::string(wayland) +
               "\" named by WAYLAND_DISPLAY; check that the compositor runs and that "
               "XDG_RUNTIME_DIR is the session's";
    }
    hostNotice(
        "display %d is XWayland's, which tells no client what the compositor shows: frames it "
        "drops would go uncounted and a blanked or locked screen would not end the run; run on "
        "Wayland itself, or in an X session or on the console: %s",
        displayIndex, todo.c_str());
    return true;
}

bool serverSwitchesModes(DisplayServer server) {
    return server == ServerX11 || server == ServerOther;
}

bool switchAllowed(const HostSettings &settings, DisplayServer server) {
    if (!settings.switchMode || settings.windowed || serverSwitchesModes(server)) {
        return true;
    }
    hostNotice(
        "--display-mode=switch: %s cannot switch the display's mode (its other modes are the "
        "output's scaled); use --display-mode=native, or an X session or the console for a real "
        "mode of the image's size",
        serverName(server));
    return false;
}

// A window manager gives a full-screen window the whole output some time after it shows (or,
// racing the request, keeps it a framed window on the desktop): waits a bounded time for it.
bool windowCoversOutput(SDL_Window *window, int displayIndex, bool windowed) {
    SDL_Rect bounds;
    if (windowed || invisibleDriver() || SDL_GetDisplayBounds(displayIndex, &bounds) != 0) {
        return true;
    }
    Uint32 fullscreen = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    int64_t start = monotonicNs();
    bool askedAgain = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    while (true) {
        SDL_PumpEvents();
        if (!windowPlaceOnScreen(window, x, y, width, height)) {
            SDL_GetWindowPosition(window, &x, &y);
            SDL_GetWindowSize(window, &width, &height);
        }
        if (x == bounds.x && y == bounds.y && width == bounds.w && height == bounds.h) {
            return true;
        }
        int64_t waited = monotonicNs() - start;
        if (!askedAgain && waited > PlacementAskAgainNs) {
            SDL_SetWindowFullscreen(window, 0);
            SDL_SetWindowFullscreen(window, fullscreen);
            askedAgain = true;
        }
        if (waited > PlacementWaitNs) {
            break;
        }
        SDL_Delay(10);
    }
    SDL_DisplayMode current;
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN &&
        SDL_GetCurrentDisplayMode(displayIndex, &current) == 0 &&
        (current.w != bounds.w || current.h != bounds.h || current.w != width ||
         current.h != height)) {
        hostNotice(
            "display %d did not switch to a mode of %dx%d (it shows %dx%d): the display server "
            "refused the mode; use --display-mode=native",
            displayIndex, width, height, current.w, current.h);
        return false;
    }
    if (!windowManagerRuns(window)) {
        hostNotice(
            "the full-screen window does not cover display %d (%dx%d at (%d,%d), the output "
            "%dx%d at (%d,%d)) and no window manager runs to place it: the image would be moved "
            "or cropped; start a window manager, or use the console",
            displayIndex, width, height, x, y, bounds.w, bounds.h, bounds.x, bounds.y);
        return false;
    }
    hostNotice(
        "the window manager did not give the full-screen window all of display %d (%dx%d at "
        "(%d,%d), the output %dx%d at (%d,%d)): the image would be moved or cropped; use an X "
        "session, the console, or Wayland itself",
        displayIndex, width, height, x, y, bounds.w, bounds.h, bounds.x, bounds.y);
    return false;
}

bool shownOneToOne(const HostSettings &settings, DisplayServer server, uint16_t width,
                   uint16_t height, int wantedWidth, int wantedHeight, int drawableWidth,
                   int drawableHeight) {
    if (invisibleDriver()) {
        return true;  // shows nothing: no scale to fear
    }
    const char *remedy =
        "set the display's scaling to 100 %, use a native mode of the display, an X session or the "
        "console";
    if (drawableWidth != wantedWidth || drawableHeight != wantedHeight) {
        hostNotice(
            "the window on display %d (%s) draws %dx%d pixels where the output has %dx%d: the "
            "desktop would scale the image; %s",
            settings.displayIndex, serverName(server), drawableWidth, drawableHeight, wantedWidth,
            wantedHeight, remedy);
        return false;
    }
    if (width > drawableWidth || height > drawableHeight) {
        hostNotice(
            "the %ux%u image does not fit the %dx%d output of display %d: it would be cropped; "
            "choose a resolution of at most %dx%d",
            width, height, drawableWidth, drawableHeight, settings.displayIndex, drawableWidth,
            drawableHeight);
        return false;
    }
    return true;
}

WindowGeometry geometryNow(SDL_Window *window, int displayIndex, int drawableWidth,
                           int drawableHeight) {
    WindowGeometry now = {};
    now.drawableWidth = drawableWidth;
    now.drawableHeight = drawableHeight;
    // SDL gives a full-screen window the display's place whatever the window system did to it
    if (!windowPlaceOnScreen(window, now.windowX, now.windowY, now.windowWidth, now.windowHeight)) {
        SDL_GetWindowPosition(window, &now.windowX, &now.windowY);
        SDL_GetWindowSize(window, &now.windowWidth, &now.windowHeight);
    }
    screenSizeOnSystem(window, now.screenWidth, now.screenHeight);
    SDL_GetDisplayBounds(displayIndex, &now.bounds);
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(displayIndex, &mode) == 0) {
        now.modeWidth = mode.w;
        now.modeHeight = mode.h;
    }
    now.orientation = SDL_GetDisplayOrientation(displayIndex);
    return now;
}

namespace {
std::string size(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string place(int x, int y) {
    return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
}
}  // namespace

bool geometryChanged(const WindowGeometry &was, const WindowGeometry &now, bool windowed,
                     std::string &what) {
    if (now.drawableWidth != was.drawableWidth || now.drawableHeight != was.drawableHeight) {
        what = "the window draws " + size(now.drawableWidth, now.drawableHeight) + " pixels, not " +
               size(was.drawableWidth, was.drawableHeight);
        return true;
    }
    if (windowed) {
        return false;  // a preview may be moved: it stays 1:1
    }
    if (now.modeWidth != was.modeWidth || now.modeHeight != was.modeHeight) {
        what = "the output's mode is " + size(now.modeWidth, now.modeHeight) + ", not " +
               size(was.modeWidth, was.modeHeight);
        return true;
    }
    if (now.screenWidth == 0 && was.screenWidth != 0) {
        // Windows under Wine, for one, has no current mode for a screen made a size none of its
        // modes has
        what = "the screen's mode cannot be read any more (it was " +
               size(was.screenWidth, was.screenHeight) + ")";
        return true;
    }
    if (now.screenWidth != was.screenWidth || now.screenHeight != was.screenHeight) {
        what = "the screen is " + size(now.screenWidth, now.screenHeight) + ", not " +
               size(was.screenWidth, was.screenHeight);
        return true;
    }
    if (now.orientation != was.orientation) {
        what = "the output was turned";
        return true;
    }
    if (now.bounds.x != was.bounds.x || now.bounds.y != was.bounds.y ||
        now.bounds.w != was.bounds.w || now.bounds.h != was.bounds.h) {
        what = "the output is " + size(now.bounds.w, now.bounds.h) + " at " +
               place(now.bounds.x, now.bounds.y) + ", not " + size(was.bounds.w, was.bounds.h) +
               " at " + place(was.bounds.x, was.bounds.y);
        return true;
    }
    if (now.windowX != was.windowX || now.windowY != was.windowY ||
        now.windowWidth != was.windowWidth || now.windowHeight != was.windowHeight) {
        what = "the window is " + size(now.windowWidth, now.windowHeight) + " at " +
               place(now.windowX, now.windowY) + ", not " +
               size(was.windowWidth, was.windowHeight) + " at " + place(was.windowX, was.windowY);
        return true;
    }
    return false;
}
