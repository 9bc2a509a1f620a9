// X11's record of a window's flips: the Present extension tells every client that selected
// the window's events when a pixmap presented to it completed, with the server's time (ust,
// microseconds of the monotonic clock) and retrace counter (msc), and whether it was flipped,
// copied or skipped. patrev's GL driver presents its swaps; a connection of its own, read by a
// thread of its own, hears them without touching SDL's.
#include <X11/Xlib.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <xcb/present.h>
#include <xcb/xcb.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/desktop/clock.h"
#include "platform/desktop/frame_clock.h"
#include "platform/desktop/notices.h"
#include "platform/posix/presentation_clock.h"

namespace {
// Flips, or the time since the first, with no completion before the window is taken to present
// without the extension (a software GL that puts its images).
const uint64_t SilentFlips = 30;
const int64_t SilentNs = 1500000000;
// How long a server is given to answer when the listener stops.
const int StopWaitTicks = 50;
const int64_t StopTickNs = 10000000;

struct PresentListener {
    xcb_connection_t *connection = nullptr;
    xcb_special_event_t *events = nullptr;
    uint32_t eventId = 0;
    xcb_window_t window = 0;
    std::thread reader;
    std::atomic<bool> readerDone{false};
    std::atomic<bool> heard{false};
    std::atomic<bool> stopping{false};
    uint64_t flips = 0;
    int64_t firstFlipNs = 0;
    bool fellBack = false;
};
PresentListener listener;

void readEvents() {
    for (;;) {
        xcb_generic_event_t *event =
            xcb_wait_for_special_event(listener.connection, listener.events);
        if (event == nullptr || listener.stopping) {
            free(event);
            listener.readerDone = true;
            return;  // stopped, or the connection closed (the server went away)
        }
        auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
        if (generic->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY) {
            auto *complete = reinterpret_cast<xcb_present_complete_notify_event_t *>(event);
            if (complete->kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP) {
                listener.heard = true;
                if (complete->mode == XCB_PRESENT_COMPLETE_MODE_SKIP) {
                    frameClockNotShown(FrameOldestFlipped);
                } else {
                    // a page flip happens at a vertical blank; a copy may tear, so no vsync is
                    // claimed for it
                    uint32_t flags = FrameShownSequence;
                    if (complete->mode == XCB_PRESENT_COMPLETE_MODE_FLIP) {
                        flags |= FrameShownVsync;
                    }
                    frameClockShown(FrameOldestFlipped, static_cast<int64_t>(complete->ust) * 1000,
                                    complete->msc, flags);
                }
            }
        }
        free(event);
    }
}

void closeConnection() {
    if (listener.events != nullptr) {
        xcb_unregister_for_special_event(listener.connection, listener.events);
        listener.events = nullptr;
    }
    xcb_disconnect(listener.connection);
    listener.connection = nullptr;
}
}  // namespace

bool presentX11Start(_XDisplay *display, unsigned long window, double periodNs) {
    presentX11Stop();
    listener.connection = xcb_connect(DisplayString(display), nullptr);
    if (xcb_connection_has_error(listener.connection) != 0) {
        closeConnection();
        return false;
    }
    const xcb_query_extension_reply_t *present =
        xcb_get_extension_data(listener.connection, &xcb_present_id);
    if (present == nullptr || present->present == 0) {
        closeConnection();
        return false;
    }
    listener.eventId = xcb_generate_id(listener.connection);
    listener.events = xcb_register_for_special_xge(listener.connection, &xcb_present_id,
                                                   listener.eventId, nullptr);
    xcb_void_cookie_t selected = xcb_present_select_input_checked(
        listener.connection, listener.eventId, static_cast<xcb_window_t>(window),
        XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    xcb_generic_error_t *error = xcb_request_check(listener.connection, selected);
    if (error != nullptr) {
        free(error);
        closeConnection();
        return false;
    }
    listener.window = static_cast<xcb_window_t>(window);
    listener.heard = false;
    listener.stopping = false;
    listener.readerDone = false;
    listener.flips = 0;
    listener.fellBack = false;
    frameClockBegin(FrameClockX11Present, "X11 Present completion events", periodNs);
    listener.reader = std::thread(readEvents);
    return true;
}

void presentX11BeforeFlip(uint64_t) {
    if (listener.fellBack || listener.heard) {
        return;
    }
    int64_t now = monotonicNs();
    if (listener.flips++ == 0) {
        listener.firstFlipNs = now;
    }
    if (listener.flips > SilentFlips || now - listener.firstFlipNs > SilentNs) {
        listener.fellBack = true;
        const char *why =
            "the X server completed none of the window's flips through Present (its GL shows "
            "them another way)";
        frameClockFallBack(why);
        hostNotice("frames timed by the flip's return from here: %s", why);
    }
}

void presentX11Stop() {
    if (listener.connection == nullptr) {
        return;
    }
    listener.stopping = true;
    // the server's answer to a request for the window's counter wakes the reader; one that no
    // longer answers is cut off at the socket (its event queue then stays with the connection)
    xcb_present_notify_msc(listener.connection, listener.window, 0, 0, 0, 0);
    xcb_flush(listener.connection);
    for (int waited = 0; waited < StopWaitTicks && !listener.readerDone; ++waited) {
        sleepForNs(StopTickNs);
    }
    if (!listener.readerDone) {
        shutdown(xcb_get_file_descriptor(listener.connection), SHUT_RDWR);
    }
    if (listener.reader.joinable()) {
        listener.reader.join();
    }
    closeConnection();
}
