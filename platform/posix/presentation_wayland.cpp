// Wayland's record of a window's flips: presentation feedback asked for each commit of SDL's
// surface, on an event queue of patrev's own that a thread of its own reads, so that SDL's queue
// and its dispatching are never touched. The compositor answers each with the time it was shown
// (with its retrace counter and whether it was at a vertical blank, on the hardware's clock),
// or that it was discarded.
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "platform/desktop/clock.h"
#include "platform/desktop/frame_clock.h"
#include "platform/desktop/notices.h"
#include "platform/posix/presentation_clock.h"
#include "presentation-time-client-protocol.h"

namespace {
// Flips, or the time since the first, with no word at all before the compositor is taken to
// give none.
const uint64_t SilentFlips = 30;
const int64_t SilentNs = 1500000000;

struct FeedbackClock {
    wl_display *display = nullptr;
    wl_event_queue *queue = nullptr;
    wl_registry *registry = nullptr;
    wp_presentation *presentation = nullptr;
    wl_surface *surface = nullptr;
    clockid_t clock = CLOCK_MONOTONIC;
    std::thread reader;
    int wake[2] = {-1, -1};
    std::mutex lock;  // the feedbacks still waiting for their answer
    std::map<struct wp_presentation_feedback *, uint64_t> waiting;  // each one's frame
    std::atomic<bool> heard{false};
    uint64_t flips = 0;
    int64_t firstFlipNs = 0;
    bool fellBack = false;
};
FeedbackClock feedback;

int64_t nanoseconds(clockid_t clock) {
    timespec now = {};
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The frame the answer is for (0: none asked for it); the feedback is done with.
uint64_t answer(struct wp_presentation_feedback *answered) {
    uint64_t frame = 0;
    {
        std::lock_guard<std::mutex> held(feedback.lock);
        auto found = feedback.waiting.find(answered);
        if (found != feedback.waiting.end()) {
            frame = found->second;
            feedback.waiting.erase(found);
        }
    }
    wp_presentation_feedback_destroy(answered);
    return frame;
}

void onSyncOutput(void *, struct wp_presentation_feedback *, wl_output *) {}

void onPresented(void *, struct wp_presentation_feedback *answered, uint32_t secondsHigh,
                 uint32_t secondsLow, uint32_t nanosecondsPart, uint32_t, uint32_t sequenceHigh,
                 uint32_t sequenceLow, uint32_t kind) {
    int64_t shown =
        static_cast<int64_t>((static_cast<uint64_t>(secondsHigh) << 32) | secondsLow) * 1000000000 +
        nanosecondsPart;
    if (feedback.clock != CLOCK_MONOTONIC) {
        shown += nanoseconds(CLOCK_MONOTONIC) - nanoseconds(feedback.clock);
    }
    uint64_t sequence = (static_cast<uint64_t>(sequenceHigh) << 32) | sequenceLow;
    uint32_t flags = 0;
    flags |= (kind & WP_PRESENTATION_FEEDBACK_KIND_VSYNC) != 0 ? FrameShownVsync : 0;
    flags |= (kind & WP_PRESENTATION_FEEDBACK_KIND_HW_CLOCK) != 0 ? FrameShownHwClock : 0;
    // an output without a retrace counter gives 0
    flags |= sequence != 0 ? FrameShownSequence : 0;
    feedback.heard = true;
    uint64_t frame = answer(answered);
    if (frame != 0) {
        frameClockShown(frame, shown, sequence, flags);
    }
}

void onDiscarded(void *, struct wp_presentation_feedback *answered) {
    feedback.heard = true;
    uint64_t frame = answer(answered);
    if (frame != 0) {
        frameClockNotShown(frame);
    }
}

const wp_presentation_feedback_listener feedbackListener = {onSyncOutput, onPresented, onDiscarded};

void onClockId(void *, wp_presentation *, uint32_t clock) {
    feedback.clock = static_cast<clockid_t>(clock);
}

const wp_presentation_listener presentationListener = {onClockId};

void onGlobal(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
    if (strcmp(interface, wp_presentation_interface.name) == 0 &&
        feedback.presentation == nullptr) {
        feedback.presentation = static_cast<wp_presentation *>(
            wl_registry_bind(registry, name, &wp_presentation_interface, 1));
        wp_presentation_add_listener(feedback.presentation, &presentationListener, nullptr);
    }
}

void onGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// Reads the display's socket beside SDL, as libwayland lets several threads do: each prepares,
// and the one that reads hands every queue its events.
void readEvents() {
    wl_display *display = feedback.display;
    wl_event_queue *queue = feedback.queue;
    for (;;) {
        while (wl_display_prepare_read_queue(display, queue) != 0) {
            if (wl_display_dispatch_queue_pending(display, queue) < 0) {
                return;
            }
        }
        wl_display_flush(display);
        pollfd ready[2] = {{wl_display_get_fd(display), POLLIN, 0}, {feedback.wake[0], POLLIN, 0}};
        int count = poll(ready, 2, -1);
        if (count < 0 && errno == EINTR) {
            wl_display_cancel_read(display);
            continue;
        }
        if (count < 0 || ready[1].revents != 0 || (ready[0].revents & POLLIN) == 0) {
            wl_display_cancel_read(display);
            if (count < 0 || ready[1].revents != 0 || (ready[0].revents & (POLLERR | POLLHUP))) {
                return;  // stopped, or the compositor went away (SDL tells that)
            }
            continue;
        }
        if (wl_display_read_events(display) < 0 ||
            wl_display_dispatch_queue_pending(display, queue) < 0) {
            return;
        }
    }
}

void release() {
    {
        std::lock_guard<std::mutex> held(feedback.lock);
        for (auto &waiting : feedback.waiting) {
            wp_presentation_feedback_destroy(waiting.first);
        }
        feedback.waiting.clear();
    }
    if (feedback.presentation != nullptr) {
        wp_presentation_destroy(feedback.presentation);
        feedback.presentation = nullptr;
    }
    if (feedback.registry != nullptr) {
        wl_registry_destroy(feedback.registry);
        feedback.registry = nullptr;
    }
    if (feedback.queue != nullptr) {
        wl_event_queue_destroy(feedback.queue);
        feedback.queue = nullptr;
    }
    for (int &end : feedback.wake) {
        if (end >= 0) {
            close(end);
            end = -1;
        }
    }
    feedback.display = nullptr;
}
}  // namespace

bool waylandFeedbackStart(wl_display *display, wl_surface *surface, double periodNs) {
    waylandFeedbackStop();
    feedback.display = display;
    feedback.surface = surface;
    feedback.clock = CLOCK_MONOTONIC;
    feedback.queue = wl_display_create_queue(display);
    feedback.registry = wl_display_get_registry(display);
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(feedback.registry), feedback.queue);
    wl_registry_add_listener(feedback.registry, &registryListener, nullptr);
    // the globals, then the presentation clock's id
    if (wl_display_roundtrip_queue(display, feedback.queue) < 0 ||
        feedback.presentation == nullptr ||
        wl_display_roundtrip_queue(display, feedback.queue) < 0 || pipe(feedback.wake) != 0) {
        release();
        return false;
    }
    feedback.heard = false;
    feedback.flips = 0;
    feedback.fellBack = false;
    frameClockBegin(FrameClockWayland, "Wayland presentation feedback", periodNs);
    feedback.reader = std::thread(readEvents);
    return true;
}

void waylandFeedbackBeforeFlip(uint64_t frame) {
    if (feedback.presentation == nullptr || feedback.fellBack) {
        return;
    }
    int64_t now = monotonicNs();
    if (!feedback.heard && feedback.flips++ == 0) {
        feedback.firstFlipNs = now;
    }
    if (!feedback.heard &&
        (feedback.flips > SilentFlips || now - feedback.firstFlipNs > SilentNs)) {
        feedback.fellBack = true;
        const char *why = "the compositor answered none of the window's presentation feedback";
        frameClockFallBack(why);
        hostNotice("frames timed by the flip's return from here: %s", why);
        return;
    }
    // the feedback is for the surface's next commit: the flip's
    struct wp_presentation_feedback *asked =
        wp_presentation_feedback(feedback.presentation, feedback.surface);
    {
        std::lock_guard<std::mutex> held(feedback.lock);
        feedback.waiting[asked] = frame;
    }
    wp_presentation_feedback_add_listener(asked, &feedbackListener, nullptr);
}

void waylandFeedbackStop() {
    if (feedback.display == nullptr) {
        return;
    }
    if (feedback.reader.joinable()) {
        char stop = 1;
        (void)!write(feedback.wake[1], &stop, 1);
        feedback.reader.join();
    }
    release();
}
