// The monotonic clock and sleeping on Windows: the performance counter, and Sleep at the 1 ms
// timer resolution the run asks for (timing.h); the last stretch before a deadline is the
// caller's to spin.
#include <windows.h>

#include "platform/desktop/clock.h"

namespace {
const int64_t NanosecondsPerSecond = 1000000000;
const int64_t NanosecondsPerMillisecond = 1000000;
// A Sleep(1) may take up to two timer ticks: sleeping stops this far before the deadline.
const int64_t SleepMarginNs = 2 * NanosecondsPerMillisecond;

int64_t counterFrequency() {
    static const int64_t frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return static_cast<int64_t>(value.QuadPart);
    }();
    return frequency;
}
}  // namespace

int64_t monotonicNs() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const int64_t frequency = counterFrequency();
    const int64_t ticks = static_cast<int64_t>(now.QuadPart);
    // in two steps, so that days of ticks times 10^9 never overflow
    return ticks / frequency * NanosecondsPerSecond +
           ticks % frequency * NanosecondsPerSecond / frequency;
}

int64_t coarseMonotonicNs() {
    return static_cast<int64_t>(GetTickCount64()) * NanosecondsPerMillisecond;
}

void sleepUntilMonotonicNs(int64_t deadlineNs) {
    for (;;) {
        const int64_t left = deadlineNs - monotonicNs();
        if (left <= 0) {
            return;
        }
        if (left > SleepMarginNs) {
            Sleep(static_cast<DWORD>((left - SleepMarginNs) / NanosecondsPerMillisecond + 1));
        } else {
            Sleep(0);  // the rest: give the processor away without a timer tick
        }
    }
}

void sleepForNs(int64_t durationNs) {
    const int64_t milliseconds = durationNs / NanosecondsPerMillisecond;
    Sleep(static_cast<DWORD>(milliseconds > 0 ? milliseconds : 1));
}

int64_t threadCpuNs() {
    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) {
        return 0;
    }
    // both in units of 100 ns
    const uint64_t k = (static_cast<uint64_t>(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime;
    const uint64_t u = (static_cast<uint64_t>(user.dwHighDateTime) << 32) | user.dwLowDateTime;
    return static_cast<int64_t>((k + u) * 100);
}
