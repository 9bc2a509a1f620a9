// Focus and visibility of the stimulus window, told as they change and kept for the report.
#include "platform/desktop/window_focus.h"

#include <SDL.h>

#include "platform/desktop/notices.h"
#include "platform/text/text_format.h"

namespace {
struct WindowFocus {
    bool focusAway = false;
    bool hidden = false;
    bool closeAsked = false;
    bool waylandFullScreen = false;
    std::vector<WindowAway> away;
};
WindowFocus focus;

void ended(bool hidden, uint64_t frame) {
    for (WindowAway &period : focus.away) {
        if (period.until == 0 && period.hidden == hidden) {
            period.until = frame;
        }
    }
}
}  // namespace

void windowFocusReset() {
    focus = WindowFocus{};
}

void windowFocusOnWayland(bool fullScreen) {
    focus.waylandFullScreen = fullScreen;
}

void windowFocusChange(WindowChange change, uint64_t frame) {
    const unsigned long long at = frame;
    switch (change) {
        case WindowFocusLost:
            if (focus.focusAway) {
                return;
            }
            focus.focusAway = true;
            focus.away.push_back({frame, 0, false});
            if (focus.waylandFullScreen) {
                hostNotice(
                    "WARNING: the stimulus window lost the focus at frame %llu: the compositor "
                    "may now draw its panel and the window that took the focus over the "
                    "stimulus (its surround no longer black, the image covered) until the focus "
                    "comes back, and keys typed now (Escape too) go to that window, not to "
                    "patrev",
                    at);
                return;
            }
            hostNotice(
                "WARNING: the stimulus window lost the focus at frame %llu: another window may "
                "cover the stimulus, and keys typed now (Escape too) go to that window, not to "
                "patrev",
                at);
            return;
        case WindowFocusBack:
            if (!focus.focusAway) {
                return;
            }
            focus.focusAway = false;
            ended(false, frame);
            hostNotice("the stimulus window has the focus again at frame %llu", at);
            return;
        case WindowHidden:
            if (focus.hidden) {
                return;
            }
            focus.hidden = true;
            focus.away.push_back({frame, 0, true});
            hostNotice(
                "WARNING: the stimulus window was hidden at frame %llu: the triggers go on "
                "without the picture",
                at);
            return;
        case WindowShown:
            if (!focus.hidden) {
                return;
            }
            focus.hidden = false;
            ended(true, frame);
            hostNotice("the stimulus window is shown again at frame %llu", at);
            return;
    }
}

void windowFocusSdlEvent(uint8_t sdlWindowEvent, uint64_t frame) {
    switch (sdlWindowEvent) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            windowFocusChange(WindowFocusLost, frame);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            windowFocusChange(WindowFocusBack, frame);
            break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
            windowFocusChange(WindowHidden, frame);
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
            windowFocusChange(WindowShown, frame);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            focus.closeAsked = true;
            break;
        default:
            break;
    }
}

bool windowCloseAsked() {
    return focus.closeAsked;
}

const std::vector<WindowAway> &windowFocusAway() {
    return focus.away;
}

namespace {
size_t awayCount(bool hidden) {
    size_t count = 0;
    for (const WindowAway &period : focus.away) {
        count += period.hidden == hidden ? 1 : 0;
    }
    return count;
}

std::string timesText(size_t count) {
    return count == 1 ? std::string("once") : textFormat("%zu times", count);
}
}  // namespace

std::string windowFocusWarning() {
    std::string text;
    if (const size_t lost = awayCount(false); lost > 0) {
        text += ", WARNING: the stimulus window lost the focus " + timesText(lost);
    }
    if (const size_t hidden = awayCount(true); hidden > 0) {
        text += ", WARNING: the stimulus window was hidden " + timesText(hidden);
    }
    return text;
}

std::string windowFocusText() {
    if (focus.away.empty()) {
        return "";
    }
    std::string text = "  stimulus window";
    for (size_t i = 0; i < focus.away.size(); ++i) {
        const WindowAway &period = focus.away[i];
        text += i == 0 ? " " : ", ";
        text += period.hidden ? "hidden" : "without the focus";
        text += textFormat(" from frame %llu", static_cast<unsigned long long>(period.from));
        text += period.until == 0
                    ? std::string(" to the end")
                    : textFormat(" to %llu", static_cast<unsigned long long>(period.until));
    }
    if (awayCount(false) > 0) {
        text += "; keys typed without the focus went to another window, not to patrev";
    }
    return text + "\n";
}

std::string windowFocusJson() {
    std::string json = "  \"window_away\": [";
    for (size_t i = 0; i < focus.away.size(); ++i) {
        const WindowAway &period = focus.away[i];
        json += textFormat(
            "%s{\"from_frame\": %llu, \"until_frame\": %s, \"hidden\": %s}", i == 0 ? "" : ", ",
            static_cast<unsigned long long>(period.from),
            period.until == 0
                ? "null"
                : textFormat("%llu", static_cast<unsigned long long>(period.until)).c_str(),
            period.hidden ? "true" : "false");
    }
    return json + "],\n";
}
