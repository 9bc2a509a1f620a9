// The monotonic clock and sleeping on a POSIX system: CLOCK_MONOTONIC, an absolute
// clock_nanosleep that an interruption does not shorten.
#include <errno.h>
#include <time.h>

#include "platform/desktop/clock.h"

namespace {
// Turns the kernel's seconds-and-nanoseconds times into single int64_t nanosecond counts, and back
// again for the two sleeps.
const int64_t NanosecondsPerSecond = 1000000000;

// Quotient and remainder: 2500000000 ns gives tv_sec 2 and tv_nsec 500000000.
timespec timespecOf(int64_t ns) {
    timespec at;
    at.tv_sec = static_cast<time_t>(ns / NanosecondsPerSecond);
    at.tv_nsec = static_cast<long>(ns % NanosecondsPerSecond);
    return at;
}
}  // namespace

int64_t monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * NanosecondsPerSecond + now.tv_nsec;
}

int64_t coarseMonotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * NanosecondsPerSecond + now.tv_nsec;
}

void sleepUntilMonotonicNs(int64_t deadlineNs) {
    timespec until = timespecOf(deadlineNs);
    // The deadline is absolute, so a retry after a signal needs no remaining time worked out, and
    // one already past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

int64_t threadCpuNs() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * NanosecondsPerSecond + now.tv_nsec;
}

void sleepForNs(int64_t durationNs) {
    timespec pause = timespecOf(durationNs);
    // Relative and not retried: a signal ends this sleep early.
    nanosleep(&pause, nullptr);
}
