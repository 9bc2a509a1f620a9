// The handler runs on a thread Windows starts for it. Ctrl-C and Ctrl-Break are only noted; a
// closing console kills the process once the handler returns, so there the handler waits
// (bounded, below Windows' own 5 s) until the main thread has written the report.
#include <windows.h>

#include "platform/windows/console_events.h"

#include <mutex>
#include <string>

namespace {
volatile LONG pending = ConsoleEventNone;
volatile LONG endBegun = 0;
HANDLE runEnded = nullptr;
const DWORD CloseWaitMs = 4500;
// the handler's thread reads it while the main thread sets it
std::mutex partialLock;
std::string &partialPath = *new std::string;  // never destroyed: the handler may run at exit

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
    if (before == ConsoleEventNone || InterlockedCompareExchange(&endBegun, 0, 0) != 0) {
        return TRUE;  // the first, or a second that the end, already under way, takes as part of it
    }
    // a second key before the end: the run did not end in time by itself. It ends now, with
    // the event's status (the default handler's differs between Windows and Wine), and without
    // a half-written report left behind.
    {
        std::lock_guard<std::mutex> held(partialLock);
        if (!partialPath.empty()) {
            DeleteFileA(partialPath.c_str());
        }
    }
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(consoleEventStatus(event)));
    return FALSE;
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

void consoleEventsEnding() {
    InterlockedExchange(&endBegun, 1);
}

void consoleEventsPartialFile(const char *path) {
    std::lock_guard<std::mutex> held(partialLock);
    partialPath = path != nullptr ? path : "";
}

void consoleEventsRunEnded() {
    if (runEnded != nullptr) {
        SetEvent(runEnded);
    }
}
