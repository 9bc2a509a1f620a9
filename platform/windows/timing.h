// Timer resolution and priority for a run on Windows: the timer at 1 ms for the whole run, and
// under --realtime the process and the frame thread raised, as SCHED_FIFO does on Linux.
#ifndef PLATFORM_WINDOWS_TIMING_H
#define PLATFORM_WINDOWS_TIMING_H

#include <string>

bool timerResolutionBegin();
// timeBeginPeriod(1): sleeps and waits wake within about a millisecond, not the default
// 15.6 ms; false when refused. Undone by timerResolutionEnd (and by Windows at exit).
void timerResolutionEnd();

struct RealtimeGrant {
    bool processHigh;     // the process at HIGH_PRIORITY_CLASS
    bool threadHigh;      // the calling thread at THREAD_PRIORITY_TIME_CRITICAL
    bool multimedia;      // the calling thread registered with the multimedia class scheduler
    std::string refused;  // what was refused and why, for one notice; "" when all was granted
};
RealtimeGrant realtimeBegin();
// Raises the process and the calling thread (the frame thread). Never REALTIME_PRIORITY_CLASS:
// above the system's own input and disk threads, a busy loop there can hang the PC.
void realtimeEnd();
// The calling thread back to normal, the multimedia registration given back.
void threadPriorityOrdinary();
// The calling thread (a writer, the notices) at normal priority, whatever the process's class.

#endif
