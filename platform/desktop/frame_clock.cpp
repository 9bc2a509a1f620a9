// Flipped frames wait in order for the display's word; each word folds into the run's figures
// at once, so that an hour's run keeps only its not-shown frames and misses.
#include "platform/desktop/frame_clock.h"

#include <math.h>

#include <deque>
#include <mutex>

#include "platform/desktop/retrace_clock.h"

namespace {
// Frames the display did not show one after another, over at least this long, before the run
// is said to have lost it (a blanked output discards every frame; a busy compositor drops a few
// in a row now and then).
const uint32_t StoppedNotShown = 10;
const int64_t StoppedNotShownNs = 500000000;
// A clock that confirmed frames and then says nothing of a flipped frame for this long.
const int64_t StoppedSilentNs = 1500000000;
// Flipped frames kept waiting for the display's word: a word that never comes must not grow the
// queue (the silence above ends the run long before).
const size_t MostWaiting = 4096;

struct Flipped {
    uint64_t frame;
    int64_t returnNs;
    bool counted;  // flipped after the first trigger byte: the stimulus's
};

struct FrameClock {
    std::mutex lock;
    FrameClockKind kind = FrameClockFlipReturn;
    std::string name = "the flip's return";
    std::string fallbackWhy;
    double periodNs = 0;
    FlipGrid grid = {0, 0, -1};  // the shown times on the retraces, where no counter is given
    std::deque<Flipped> waiting;
    uint64_t flipping = 0;  // told by frameClockFlipping, its return not yet
    bool anyShown = false;  // since the window opened: the clock works
    uint32_t notShownInRow = 0;
    uint64_t firstNotShownInRow = 0;
    int64_t firstNotShownInRowNs = 0;  // its flip
    uint64_t stoppedAt = 0;            // 0: showing
    // the last frame shown, for the intervals and the counter
    bool lastKnown = false;
    uint64_t lastFrame = 0;
    int64_t lastNs = 0;
    uint64_t lastSequence = 0;
    bool lastCounted = false;  // the last one came with the display's counter
    FrameClockSummary summary = {};
};
FrameClock &clockState() {
    // never destroyed: an event thread may still tell it something while the process exits
    static FrameClock *state = new FrameClock;
    return *state;
}

void resetFigures(FrameClock &clock) {
    FrameClockSummary &summary = clock.summary;
    summary.flipped = 0;
    summary.shown = 0;
    summary.notShown = 0;
    summary.vsyncShown = 0;
    summary.hwClockShown = 0;
    summary.missedRetraces = 0;
    summary.intervals = 0;
    summary.minIntervalNs = 0;
    summary.maxIntervalNs = 0;
    summary.meanIntervalNs = 0;
    summary.counterKnown = false;
    summary.counterAdvance = 0;
    summary.framesAdvance = 0;
    summary.notShownFrames.clear();
    summary.misses.clear();
}

void foldNotShown(FrameClock &clock, uint64_t frame, int64_t flipNs, bool counted) {
    if (!counted) {
        return;
    }
    ++clock.summary.notShown;
    clock.summary.notShownFrames.push_back(frame);
    if (clock.notShownInRow == 0) {
        clock.firstNotShownInRow = frame;
        clock.firstNotShownInRowNs = flipNs;
    }
    if (++clock.notShownInRow > StoppedNotShown &&
        flipNs - clock.firstNotShownInRowNs >= StoppedNotShownNs && clock.stoppedAt == 0) {
        clock.stoppedAt = clock.firstNotShownInRow;
    }
}

// Takes the frame out of the waiting ones; false when it was not waiting (already told, or
// flipped before this window).
bool takeWaiting(FrameClock &clock, uint64_t &frame, int64_t &flipNs, bool &counted) {
    if (clock.waiting.empty()) {
        return false;
    }
    if (frame == FrameOldestFlipped) {
        frame = clock.waiting.front().frame;
        flipNs = clock.waiting.front().returnNs;
        counted = clock.waiting.front().counted;
        clock.waiting.pop_front();
        return true;
    }
    while (!clock.waiting.empty() && clock.waiting.front().frame < frame) {
        // the display told of a later frame first: by its record the earlier ones were never
        // on the screen
        foldNotShown(clock, clock.waiting.front().frame, clock.waiting.front().returnNs,
                     clock.waiting.front().counted);
        clock.waiting.pop_front();
    }
    if (clock.waiting.empty() || clock.waiting.front().frame != frame) {
        return false;
    }
    flipNs = clock.waiting.front().returnNs;
    counted = clock.waiting.front().counted;
    clock.waiting.pop_front();
    return true;
}

void foldShown(FrameClock &clock, uint64_t frame, int64_t shownNs, uint64_t sequence,
               uint32_t flags) {
    FrameClockSummary &summary = clock.summary;
    ++summary.shown;
    summary.vsyncShown += (flags & FrameShownVsync) != 0 ? 1 : 0;
    summary.hwClockShown += (flags & FrameShownHwClock) != 0 ? 1 : 0;
    bool counter = (flags & FrameShownSequence) != 0;
    clock.notShownInRow = 0;
    // times alone are placed on the grid of retraces, so that many intervals a little longer
    // than a period add up to the retraces they lost
    int64_t placed = 0;
    bool timesOnly = !counter && clock.kind != FrameClockFlipReturn && clock.periodNs > 0;
    if (timesOnly) {
        placed = flipGridPlace(clock.grid, shownNs) + 1;
    }
    if (clock.lastKnown && frame > clock.lastFrame) {
        int64_t interval = shownNs - clock.lastNs;
        uint64_t frames = frame - clock.lastFrame;
        int64_t retraces = 0;
        if (counter && clock.lastCounted && sequence >= clock.lastSequence) {
            retraces = static_cast<int64_t>(sequence - clock.lastSequence);
            summary.counterAdvance += sequence - clock.lastSequence;
            summary.framesAdvance += frames;
        } else if (timesOnly) {
            retraces = placed;
        }
        if (retraces > static_cast<int64_t>(frames)) {
            uint64_t missed = static_cast<uint64_t>(retraces) - frames;
            summary.missedRetraces += missed;
            summary.misses.push_back({frame, static_cast<uint32_t>(missed)});
        }
        if (summary.intervals == 0 || interval < summary.minIntervalNs) {
            summary.minIntervalNs = interval;
        }
        if (summary.intervals == 0 || interval > summary.maxIntervalNs) {
            summary.maxIntervalNs = interval;
        }
        summary.meanIntervalNs +=
            (static_cast<double>(interval) - summary.meanIntervalNs) / (summary.intervals + 1);
        ++summary.intervals;
    }
    summary.counterKnown = summary.counterKnown || counter;
    clock.lastKnown = true;
    clock.lastCounted = counter;
    clock.lastFrame = frame;
    clock.lastNs = shownNs;
    clock.lastSequence = sequence;
}
}  // namespace

void frameClockBegin(FrameClockKind kind, const std::string &name, double periodNs) {
    FrameClock &clock = clockState();
    std::lock_guard<std::mutex> held(clock.lock);
    clock.kind = kind;
    clock.name = name;
    clock.fallbackWhy.clear();
    clock.periodNs = periodNs;
    if (periodNs > 0) {
        flipGridStart(clock.grid, static_cast<uint32_t>(llround(1e12 / periodNs)));
    }
    clock.waiting.clear();
    clock.anyShown = false;
    clock.notShownInRow = 0;
    clock.lastKnown = false;  // a new window's counter starts afresh
}

void frameClockFallBack(const std::string &why) {
    FrameClock &clock = clockState();
    std::lock_guard<std::mutex> held(clock.lock);
    clock.kind = FrameClockFlipReturn;
    clock.name = "the flip's return";
    clock.fallbackWhy = why;
    clock.waiting.clear();
    clock.lastKnown = false;
}

void frameClockFlipping(uint64_t frame, int64_t nowNs) {
    FrameClock &clock = clockState();
    std::lock_guard<std::mutex> held(clock.lock);
    if (clock.kind == FrameClockFlipReturn) {
        return;
    }
    if (!clock.waiting.empty() && clock.waiting.back().frame >= frame) {
        return;  // told already
    }
    if (clock.waiting.size() >= MostWaiting) {
        clock.waiting.pop_front();
    }
    clock.waiting.push_back({frame, nowNs, true});
    clock.flipping = frame;
}

void frameClockFlipped(uint64_t frame, int64_t returnNs) {
    FrameClock &clock = clockState();
    std::lock_guard<std::mutex> held(clock.lock);
    ++clock.summary.flipped;
    if (clock.kind == FrameClockFlipReturn) {
        foldShown(clock, frame, returnNs, 0, 0);
        return;
    }
    if (clock.flipping != frame) {
        if (clock.waiting.size() >= MostWaiting) {
            clock.waiting.pop_front();
        }
        clock.waiting.push_back({frame, returnNs, true});
        return;
    }
    // the silence is measured from the flip's return: a flip that waits long is no silence
    if (!clock.waiting.empty() && clock.waiting.back().frame == frame) {
        clock.waiting.back().returnNs = returnNs;
    }
}

void frameClockShown(uint64_t frame, int64_t shownNs, uint64_t sequence, uint32_t flags) {
    FrameClock &clock = clockState();
    std::lock_guard<std::mutex> held(clock.lock);
    bool counted = false;
    int64_t flipNs = 0;
    if (clock.kind == FrameClockFlipReturn || !takeWaiting(clock, frame, flipNs, counted)) {
        return;
    }
    clock.anyShown = true;
    if (!counted) {
        // the start-up's: only the grid and the counter's last value are kept
        clock.lastKnown = false;
        if (clock.periodNs > 0 && (flags & FrameShownSequence) == 0) {
            flipGridPlace(clock.grid, shownNs);
        }
        return;
    }
    foldShown(clock, frame, shownNs, sequence, flags);
}

void frameClockNotShown(uint64_t frame) {
    FrameClock &clock = clockState();
    std::lock_guard<std::mutex> held(clock.lock);
    bool counted = false;
    int64_t flipNs = 0;
    if (clock.kind == FrameClockFlipReturn || !takeWaiting(clock, frame, flipNs, counted)) {
        return;
    }
    foldNotShown(clock, frame, flipNs, counted);
}

void frameClockCountFromHere() {
    FrameClock &clock = clockState();
    std::lock_guard<std::mutex> held(clock.lock);
    resetFigures(clock);
    for (Flipped &waiting : clock.waiting) {
        waiting.counted = false;
    }
    clock.lastKnown = false;
    clock.stoppedAt = 0;
    clock.notShownInRow = 0;
}

bool frameClockStopped(int64_t nowNs, uint64_t &frame) {
    FrameClock &clock = clockState();
    std::lock_guard<std::mutex> held(clock.lock);
    if (clock.stoppedAt == 0 && clock.anyShown && !clock.waiting.empty() &&
        nowNs - clock.waiting.front().returnNs > StoppedSilentNs) {
        clock.stoppedAt = clock.waiting.front().frame;
    }
    frame = clock.stoppedAt;
    return clock.stoppedAt != 0;
}

FrameClockSummary frameClockSummary() {
    FrameClock &clock = clockState();
    std::lock_guard<std::mutex> held(clock.lock);
    FrameClockSummary summary = clock.summary;
    summary.kind = clock.kind;
    summary.name = clock.name;
    summary.fallbackWhy = clock.fallbackWhy;
    return summary;
}
