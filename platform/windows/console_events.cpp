// The handler runs on a thread Windows starts for it. Ctrl-C and Ctrl-Break are only noted; a
// closing console kills the process once the handler returns, so there the handler waits
// (bounded, below Windows' own 5 s) until the main thread has written the report.
#include <windows.h>

#include "platform/windows/console_events.h"

namespace {
volatile LONG pending = ConsoleEventNone;
HANDLE runEnded = nullptr;
const DWORD CloseWaitMs = 4500;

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
    // a second key: the default handler ends the process
    return before == ConsoleEventNone ? TRUE : FALSE;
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
