// The retrace clock that paces palette loads where the display gives no vsync (Xvfb, the dummy
// driver, or a rate set by the user).
#include "platform/desktop/retrace_clock.h"

#include <math.h>

#include "platform/desktop/clock.h"

namespace {
const int64_t NanosecondsPerSecond = 1000000000;
const int64_t MilliHzPerHz = 1000;
// Sleep until this close to the deadline, then spin: the wake-up latency of a sleep is tens of
// microseconds and varies, the spin does not.
const int64_t SpinNs = 200000;

// A flip may return this share of a period before the grid's place for it (the grid follows the
// earliest returns) and up to 1 - this share after it while still showing at its own retrace.
const double FlipGridEarlyShare = 0.25;
// The share of a late return's distance that moves the grid: small enough that a run of late
// returns (a compositor's jitter) is still told against the grid, large enough to follow a
// display a few per cent slower than its reported rate.
const double FlipGridFollow = 1.0 / 16;

typedef __int128 Wide;  // k * 10^12 overflows 64 bits after days of frames
}  // namespace

void retraceClockStart(RetraceClock &clock, uint32_t milliHz, int64_t nowNs) {
    clock.startNs = nowNs;
    clock.milliHz = milliHz;
    clock.lastIndex = -1;
    clock.missed = 0;
    clock.drawn = 0;
}

int64_t retraceDeadline(const RetraceClock &clock, int64_t index) {
    Wide offset = static_cast<Wide>(index) * NanosecondsPerSecond * MilliHzPerHz / clock.milliHz;
    return clock.startNs + static_cast<int64_t>(offset);
}

int64_t retraceClaimNext(RetraceClock &clock, int64_t nowNs) {
    int64_t index = 0;
    if (nowNs >= clock.startNs) {
        Wide elapsed = nowNs - clock.startNs;
        index =
            static_cast<int64_t>(elapsed * clock.milliHz / (NanosecondsPerSecond * MilliHzPerHz));
        // index is the last retrace at or before now, up to the rounding of the division
        while (retraceDeadline(clock, index) > nowNs) {
            --index;
        }
        while (retraceDeadline(clock, index + 1) <= nowNs) {
            ++index;
        }
        ++index;
    }
    if (clock.lastIndex >= 0 && index > clock.lastIndex + 1) {
        clock.missed += static_cast<uint64_t>(index - clock.lastIndex - 1);
    }
    if (index <= clock.lastIndex) {
        index = clock.lastIndex + 1;  // never the same retrace twice
    }
    clock.lastIndex = index;
    return retraceDeadline(clock, index);
}

void retraceClockDrew(RetraceClock &clock, int64_t nowNs) {
    if (clock.lastIndex < 0) {
        return;
    }
    int64_t passed = clock.lastIndex;
    while (retraceDeadline(clock, passed + 1) <= nowNs) {
        ++passed;
    }
    clock.drawn += static_cast<uint64_t>(passed - clock.lastIndex);
    clock.lastIndex = passed;
}

void retraceClockFlipped(RetraceClock &clock, int64_t nowNs, bool drew) {
    int64_t passed = clock.lastIndex;
    while (retraceDeadline(clock, passed + 1) <= nowNs) {
        ++passed;
    }
    (drew ? clock.drawn : clock.missed) += static_cast<uint64_t>(passed - clock.lastIndex);
    clock.lastIndex = passed;
}

void flipGridStart(FlipGrid &grid, uint32_t milliHz) {
    grid.periodNs = 1e12 / milliHz;
    grid.anchorNs = 0;
    grid.lastIndex = -1;
}

int64_t flipGridPlace(FlipGrid &grid, int64_t flipNs) {
    if (grid.lastIndex < 0) {
        grid.anchorNs = static_cast<double>(flipNs);
        grid.lastIndex = 0;
        return 0;
    }
    double position = (static_cast<double>(flipNs) - grid.anchorNs) / grid.periodNs;
    auto steps = static_cast<int64_t>(floor(position + FlipGridEarlyShare));
    bool tooEarly = steps < 1;  // a flip that did not wait: it tells nothing of the grid
    if (tooEarly) {
        steps = 1;  // two flips never show on the same retrace
    }
    // A flip returns no earlier than its retrace: the grid follows the earliest returns at
    // once, the later ones only a little, so that a flip held up after its retrace is not taken
    // for a miss, while a display slower than its reported rate is still followed.
    double error = (position - static_cast<double>(steps)) * grid.periodNs;
    grid.anchorNs += static_cast<double>(steps) * grid.periodNs +
                     (error < 0 && !tooEarly ? error : error * FlipGridFollow);
    grid.lastIndex += steps;
    return steps - 1;
}

void sleepUntilNs(int64_t deadlineNs) {
    int64_t sleepTo = deadlineNs - SpinNs;
    if (sleepTo > monotonicNs()) {
        sleepUntilMonotonicNs(sleepTo);
    }
    while (monotonicNs() < deadlineNs) {
    }
}
