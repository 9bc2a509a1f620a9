// The display going away under the program (the X server ended, the session closed). Xlib's
// own handler would exit through the window's cleanup, which waits for the server for ever;
// this one ends the run at once with its message, report and status. Also where the X server
// really put a window: SDL says where it asked for it, and whether the X server is XWayland.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <string.h>

#include <string>

#include "platform/desktop/display_system.h"
#include "platform/desktop/run_events.h"

namespace {
int onConnectionLost(Display *) {
    runDisplayEnds("the display went away at frame " + std::to_string(runFrameNumber()),
                   "display lost");
}
}  // namespace

void displayWatchForLoss() {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && strcmp(driver, "x11") == 0) {
        XSetIOErrorHandler(onConnectionLost);
    }
}

bool windowPlaceOnScreen(SDL_Window *window, int &x, int &y, int &width, int &height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    Display *connection = info.info.x11.display;
    XWindowAttributes attributes;
    Window child;
    if (XGetWindowAttributes(connection, info.info.x11.window, &attributes) == 0 ||
        attributes.map_state != IsViewable ||
        XTranslateCoordinates(connection, info.info.x11.window, attributes.root, 0, 0, &x, &y,
                              &child) == 0) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool screenSizeOnSystem(SDL_Window *window, int &width, int &height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    Display *connection = info.info.x11.display;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(connection, DefaultRootWindow(connection), &attributes) == 0) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool windowManagerRuns(SDL_Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return true;  // not X11's to say: the compositor places its windows itself
    }
    Display *connection = info.info.x11.display;
    Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *value = nullptr;
    bool found = XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False,
                                    XA_WINDOW, &type, &format, &count, &after, &value) == Success &&
                 type == XA_WINDOW && count == 1;
    if (value != nullptr) {
        XFree(value);
    }
    return found;
}

bool xServerIsXwayland() {
    Display *connection = XOpenDisplay(nullptr);
    if (connection == nullptr) {
        return false;
    }
    int opcode = 0;
    int event = 0;
    int error = 0;
    bool found = XQueryExtension(connection, "XWAYLAND", &opcode, &event, &error) == True;
    XCloseDisplay(connection);
    return found;
}
