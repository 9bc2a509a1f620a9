// The process on Windows: Ctrl-C, Ctrl-Break and a closed console end a run as signals do on
// Linux (console_events.h), DPI awareness before any window (dpi.h), the timer at 1 ms and the
// priorities of --realtime (timing.h). Windows' C library has no on_exit: the status of the
// process's end is kept by processExit, and patrev's own exitProgram goes through it.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "platform/console.h"
#include "platform/desktop/process.h"
#include "platform/windows/console_events.h"
#include "platform/windows/dpi.h"
#include "platform/windows/timing.h"

namespace {
void (*endHandler)(int status) = nullptr;
int endStatus = 0;
bool timerSet = false;

// Started by a double-click, patrev has a console window of its own, which closes with the
// process and takes the text report with it: the window waits for a key first. Not when the
// console closes anyway, nor when the input is not the console (a script's pipe).
void holdOwnConsole() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD processes[2];
    DWORD mode = 0;
    if (GetConsoleProcessList(processes, 2) != 1 || input == nullptr ||
        input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode) ||
        consoleEventPending() == ConsoleEventClosed) {
        return;
    }
    fflush(nullptr);
    consoleWrite("\nThe run has ended. Press a key to close this window.\n");
    // keys typed during the run are not the answer
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD got = 0;
    while (ReadConsoleInputW(input, &record, 1, &got) && got == 1) {
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            return;
        }
    }
}

void atExit() {
    if (timerSet) {
        timerResolutionEnd();
        timerSet = false;
    }
    if (endHandler != nullptr) {
        endHandler(endStatus);
        holdOwnConsole();
    }
}

const char *priorityClassName(DWORD priorityClass) {
    switch (priorityClass) {
        case IDLE_PRIORITY_CLASS:
            return "IDLE_PRIORITY_CLASS";
        case BELOW_NORMAL_PRIORITY_CLASS:
            return "BELOW_NORMAL_PRIORITY_CLASS";
        case NORMAL_PRIORITY_CLASS:
            return "NORMAL_PRIORITY_CLASS";
        case ABOVE_NORMAL_PRIORITY_CLASS:
            return "ABOVE_NORMAL_PRIORITY_CLASS";
        case HIGH_PRIORITY_CLASS:
            return "HIGH_PRIORITY_CLASS";
        case REALTIME_PRIORITY_CLASS:
            return "REALTIME_PRIORITY_CLASS";
        default:
            return "other";
    }
}
}  // namespace

const char *platformName() {
    return "windows-pc";
}

void processPrepare() {
    // before SDL's video starts: a scaled desktop must never stretch the window
    declareDpiAware();
}

void endingEventsStart() {
    consoleEventsStart();
}

void endingEventsEnding() {
    consoleEventsEnding();
}

void endingEventsPartialFile(const char *path) {
    consoleEventsPartialFile(path);
}

int endingEventPending() {
    return consoleEventPending();
}

const char *endingEventName(int event) {
    return consoleEventName(static_cast<ConsoleEvent>(event));
}

int endingEventStatus(int event) {
    return consoleEventStatus(static_cast<ConsoleEvent>(event));
}

void endingByEvent(int) {
    // the report is out: a closing console need no longer be held back; the status follows
    consoleEventsRunEnded();
}

void atProcessEnd(void (*handler)(int status)) {
    endHandler = handler;
    atexit(atExit);
}

void processExit(int status) {
    endStatus = status;
    exit(status);
}

void processQuickExit(int status) {
    if (timerSet) {
        timerResolutionEnd();
        timerSet = false;
    }
    holdOwnConsole();
    _Exit(status);
}

void exitProgram(int16_t status) {
    processExit(status);
}

void timerPrecisionStart() {
    if (!timerSet) {
        timerSet = timerResolutionBegin();
    }
}

bool realtimeStart(std::string &refused) {
    RealtimeGrant grant = realtimeBegin();
    refused = grant.refused;
    return grant.processHigh || grant.threadHigh;
}

const char *realtimePolicyAsked() {
    return "HIGH_PRIORITY_CLASS";
}

int realtimePriorityAsked() {
    return THREAD_PRIORITY_TIME_CRITICAL;
}

SchedulingNow schedulingNow() {
    return SchedulingNow{priorityClassName(GetPriorityClass(GetCurrentProcess())),
                         GetThreadPriority(GetCurrentThread())};
}

void threadSchedulingOrdinary() {
    threadPriorityOrdinary();
}
