// Which record of the flips a window has: the display system SDL put it on decides.
#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/desktop/display_system.h"
#include "platform/posix/presentation_clock.h"

namespace {
enum Source { SourceNone, SourceX11, SourceWayland };
// Changed from SourceNone only once a start has returned true, so flips and the stop reach the
// record that is running, or none.
Source source = SourceNone;
}  // namespace

bool presentationClockStart(SDL_Window *window, double periodNs) {
    // Ends an earlier window's record first; each return of false below then leaves SourceNone.
    presentationClockStop();
    SDL_SysWMinfo info;
    // SDL reads this version before it fills info, and refuses the call if it is not set.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) {
        return false;
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    // info.info is a union: its x11 member is valid only under this subsystem, so that test comes
    // first.
    if (info.subsystem == SDL_SYSWM_X11 &&
        presentX11Start(info.info.x11.display, info.info.x11.window, periodNs)) {
        source = SourceX11;
        return true;
    }
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    if (info.subsystem == SDL_SYSWM_WAYLAND &&
        waylandFeedbackStart(info.info.wl.display, info.info.wl.surface, periodNs)) {
        source = SourceWayland;
        return true;
    }
#endif
    return false;
}

void presentationClockBeforeFlip(uint64_t frame) {
    if (source == SourceX11) {
        presentX11BeforeFlip(frame);
    } else if (source == SourceWayland) {
        waylandFeedbackBeforeFlip(frame);
    }
}

void presentationClockStop() {
    if (source == SourceX11) {
        presentX11Stop();
    } else if (source == SourceWayland) {
        waylandFeedbackStop();
    }
    // A repeated stop, or a flip after it, then does nothing.
    source = SourceNone;
}
