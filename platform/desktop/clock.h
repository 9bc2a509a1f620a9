// The monotonic clock and sleeping: one implementation per operating system
// (platform/posix/clock_posix.cpp, platform/windows/clock_windows.cpp).
#ifndef PLATFORM_DESKTOP_CLOCK_H
#define PLATFORM_DESKTOP_CLOCK_H

#include <stdint.h>

int64_t monotonicNs();
// Nanoseconds of a clock that never jumps (not the time of day).
int64_t coarseMonotonicNs();
// The same clock at the system's tick (a few milliseconds), at a fraction of the cost: for
// tests of "has a poll interval passed" that run thousands of times a frame.
void sleepUntilMonotonicNs(int64_t deadlineNs);
// Sleeps until about deadlineNs on monotonicNs's clock; may return a little late, never early
// by more than the system's timer granularity.
void sleepForNs(int64_t durationNs);
// Sleeps for about that long (a poll's pause, not a deadline).
int64_t threadCpuNs();
// CPU time the calling thread has used.

#endif
