// Ctrl-C, Ctrl-Break and a closed console window on Windows: they end the run as SIGINT,
// SIGTERM and SIGHUP do on Linux, through the program's own loop, with the report and a
// status of their own.
#ifndef PLATFORM_WINDOWS_CONSOLE_EVENTS_H
#define PLATFORM_WINDOWS_CONSOLE_EVENTS_H

enum ConsoleEvent {
    ConsoleEventNone = 0,
    ConsoleEventCtrlC = 1,
    ConsoleEventCtrlBreak = 2,
    ConsoleEventClosed = 3,  // the window closed, the user logged off or Windows shuts down
};

void consoleEventsStart();
// From now on the events are taken: the first is kept for consoleEventPending, a second one of
// Ctrl-C or Ctrl-Break ends the process at once with its own status (the run did not end in
// time by itself), unless the end has begun (consoleEventsEnding).
ConsoleEvent consoleEventPending();
// The first event taken, or ConsoleEventNone; safe to call from the frame loop at any rate.
const char *consoleEventName(ConsoleEvent event);
// For the report's end: "console Ctrl-C", "console Ctrl-Break", "console closed".
int consoleEventStatus(ConsoleEvent event);
// The exit status: 130 for Ctrl-C (128 + SIGINT), 149 for Ctrl-Break (128 + SIGBREAK), 129 for
// a closed console (128 + SIGHUP, a hang-up); 0 for none.
void consoleEventsEnding();
// The end has begun (the report is being written): a second Ctrl-C or Ctrl-Break is now taken
// as part of the first, so that the bounded end still leaves the report whole.
void consoleEventsPartialFile(const char *path);
// A partial file (the report's) that a second event ending the process at once removes first;
// nullptr forgets it.
void consoleEventsRunEnded();
// The report is written: a closing console, which Windows ends some 5 s after the event,
// need no longer be held back.

#endif
