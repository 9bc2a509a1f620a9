// Whether the stimulus window is the one the operator sees and types into (window_focus.cpp):
// another window that takes the focus or covers it hides the stimulus while the triggers go on,
// and takes the operator's keys, Escape included.
#ifndef PLATFORM_DESKTOP_WINDOW_FOCUS_H
#define PLATFORM_DESKTOP_WINDOW_FOCUS_H

#include <stdint.h>

#include <string>
#include <vector>

enum WindowChange { WindowFocusLost, WindowFocusBack, WindowHidden, WindowShown };

struct WindowAway {
    uint64_t from;   // the frame it happened at
    uint64_t until;  // the frame it came back at; 0 while it has not
    bool hidden;     // hidden or minimised; else only the focus went to another window
};

void windowFocusReset();
// The stimulus window is full screen on a Wayland compositor: one that loses the focus is put
// under the compositor's panel and the window that took it (weston's desktop shell does).
void windowFocusOnWayland(bool fullScreen);
void windowFocusChange(WindowChange change, uint64_t frame);
// Tells the notice at once; the same state twice in a row is one change.
void windowFocusSdlEvent(uint8_t sdlWindowEvent, uint64_t frame);
// The same for the stimulus window's SDL_WINDOWEVENT (others are not a change of it).
const std::vector<WindowAway> &windowFocusAway();
bool windowCloseAsked();
// The window was asked to close (Alt+F4, its close button, the task manager's End task): what
// SDL's quit that follows means, not a display that went away.

// The run report's parts: the first line's warning (empty when the window stayed the
// operator's), the line of its periods, the JSON field.
std::string windowFocusWarning();
std::string windowFocusText();
std::string windowFocusJson();

#endif
