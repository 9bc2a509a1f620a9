// The process and its threads on the operating system: how a run is ended from outside, the
// timer, real-time priority. One implementation per system (platform/posix/process_posix.cpp,
// platform/windows/process_windows.cpp).
#ifndef PLATFORM_DESKTOP_PROCESS_H
#define PLATFORM_DESKTOP_PROCESS_H

#include <string>

const char *platformName();
// The session record's name for this PC: "linux-pc", "windows-pc".
void processPrepare();
// First thing in main, before any window: a closed output pipe is a failed write, never the
// end of a run; the process's display scaling declared where the system has it.
void endingEventsStart();
// From now on the events that end a run from outside (SIGINT, SIGTERM, SIGHUP; the console's
// Ctrl-C, Ctrl-Break and close) are taken: the first is kept for endingEventPending, a second
// ends the process at once (the run did not end in time by itself).
void endingEventsEnding();
// The end has begun (the report is being written): a second event is now taken as part of the
// first, so that the bounded end still leaves the report whole.
void endingEventsPartialFile(const char *path);
// A partial file (the report's) that an event ending the process at once removes first;
// nullptr forgets it.
int endingEventPending();
// The first event taken, 0 for none; safe to call from the frame loop at any rate.
const char *endingEventName(int event);
// For the report's end: "signal SIGINT", "console Ctrl-C", ...
int endingEventStatus(int event);
// The exit status of a run the event ended: 128 + the signal's number, or the like.
void endingByEvent(int event);
// At the very end, the report written: ends the process as the event itself would, so that a
// calling shell sees it; returns where the system has no such way.
void atProcessEnd(void (*handler)(int status));
// handler runs once at exit, with the status exit was given.
[[noreturn]] void processExit(int status);
// Ends the process with status through exit (atProcessEnd's handler runs).
[[noreturn]] void processQuickExit(int status);
// Ends it at once, the exit handlers skipped: the report is out. Where the process has a
// console window of its own (Windows, started by a double-click), that window first waits for
// a key, so that the report on it can be read.

void timerPrecisionStart();
// Wake-ups for the retrace to the microsecond or millisecond the system can give, for the run.
bool realtimeStart(std::string &refused);
// --realtime: the process and the frame thread (the caller) raised; false with the reason,
// true with what was refused where only a part was granted.
const char *realtimePolicyAsked();
// The scheduling --realtime asks for, by the system's name ("SCHED_FIFO").
int realtimePriorityAsked();
struct SchedulingNow {
    const char *policy;  // the system's name for it
    int priority;
};
SchedulingNow schedulingNow();
// The calling thread's scheduling as the system says.
void threadSchedulingOrdinary();
// The calling thread (a writer, the notices, a device looker) at ordinary priority, whatever
// the frame thread runs at.

#endif
