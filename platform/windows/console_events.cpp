// The handler runs on a thread Windows starts for it. Ctrl-C and Ctrl-Break are only noted; a
// closing console kills the process once the handler returns, so there the handler waits
// (bounded, below Windows' own 5 s) until the main thread has written the report.
#include <string.h>
#include <windows.h>

#include "platform/windows/console_events.h"

namespace {
volatile LONG pending = ConsoleEventNone;
volatile LONG ending = 0;
HANDLE runEnded = nullptr;
const DWORD CloseWaitMs = 4500;
// the handler's thread reads it while the main thread may change it
SRWLOCK partialLock = SRWLOCK_INIT;
char partialPath[4096];

void removePartialFile() {
    AcquireSRWLockExclusive(&partialLock);
    if (partialPath[0] != 0) {
        DeleteFileA(partialPath);
        partialPath[0] = 0;
    }
    ReleaseSRWLockExclusive(&partialLock);
}

BOOL WINAPI onConsoleEvent(DWORD type) {
    ConsoleEvent event = ConsoleEventNone;
    switch (type) {
        case CTRL_C_EVENT:
            event = ConsoleEventCtrlC;
            break;
        case CTRL_BREAK_EVENT:
            event = ConsoleEventCtrlBreak;
            break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            event = ConsoleEventClosed;
            break;
        default:
            return FALSE;
    }
    LONG before = InterlockedCompareExchange(&pending, event, ConsoleEventNone);
    if (event == ConsoleEventClosed) {
        WaitForSingleObject(runEnded, CloseWaitMs);
        return TRUE;
    }
    if (before == ConsoleEventNone || InterlockedCompareExchange(&ending, 0, 0) != 0) {
        return TRUE;
    }
    // a second key before the end began: the process ends at once, with that key's status as
    // a second signal gives on Linux (the default handler's status is the system's own), and
    // leaves no partial report behind
    removePartialFile();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(consoleEventStatus(event)));
    return TRUE;
}
}  // namespace

void consoleEventsStart() {
    if (runEnded == nullptr) {
        runEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

ConsoleEvent consoleEventPending() {
    return static_cast<ConsoleEvent>(InterlockedCompareExchange(&pending, 0, 0));
}

const char *consoleEventName(ConsoleEvent event) {
    switch (event) {
        case ConsoleEventCtrlC:
            return "console Ctrl-C";
        case ConsoleEventCtrlBreak:
            return "console Ctrl-Break";
        case ConsoleEventClosed:
            return "console closed";
        default:
            return "";
    }
}

int consoleEventStatus(ConsoleEvent event) {
    switch (event) {
        case ConsoleEventCtrlC:
            return 130;
        case ConsoleEventCtrlBreak:
            return 149;
        case ConsoleEventClosed:
            return 129;
        default:
            return 0;
    }
}

void consoleEventsRunEnded() {
    if (runEnded != nullptr) {
        SetEvent(runEnded);
    }
}

void consoleEventsEnding() {
    InterlockedExchange(&ending, 1);
}

void consoleEventsPartialFile(const char *path) {
    AcquireSRWLockExclusive(&partialLock);
    partialPath[0] = 0;
    if (path != nullptr && strlen(path) < sizeof partialPath) {
        strcpy(partialPath, path);
    }
    ReleaseSRWLockExclusive(&partialLock);
}
