// The console events module: waits, as a run's frame loop does, for the event that ends it
// (console_event_test.py sends it) and ends with that event's status.
//
// usage: console_event_probe                  the first event ends it
//        console_event_probe --stuck FOLDER   a partial report in FOLDER, and a run that does
//                                             not end by itself after the first event
//        console_event_probe --ending FOLDER  the end begun at the first event, the report
//                                             finished only after the second
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "platform/windows/console_events.h"
#include "platform/windows/durable_file.h"

namespace {
const DWORD WaitMs = 60000;
volatile LONG eventsSeen = 0;
HANDLE volatile secondThread = nullptr;

void say(const char *text) {
    printf("%s\n", text);
    fflush(stdout);
}

// Registered after the module's, so called before it: it sees each event and passes it on.
BOOL WINAPI observe(DWORD) {
    if (InterlockedIncrement(&eventsSeen) == 2) {
        secondThread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
    }
    return FALSE;
}

bool waitFor(bool (*condition)()) {
    for (DWORD start = GetTickCount(); !condition();) {
        if (GetTickCount() - start > WaitMs) {
            return false;
        }
        Sleep(5);
    }
    return true;
}
}  // namespace

int main(int argc, char **argv) {
    consoleEventsStart();
    if (argc == 3) {
        SetConsoleCtrlHandler(observe, TRUE);
        const std::string final = std::string(argv[2]) + "\\report.json";
        std::string partial;
        const int fd = durableCreatePartial(final, partial);
        if (fd < 0) {
            printf("no partial file: %s\n", strerror(errno));
            return 1;
        }
        consoleEventsPartialFile(partial.c_str());
        say("ready");
        if (!waitFor([] { return consoleEventPending() != ConsoleEventNone; })) {
            say("no event came");
            return 1;
        }
        if (strcmp(argv[1], "--stuck") == 0) {
            say("first taken");
            waitFor([] { return false; });
            say("not ended by the second");
            return 1;
        }
        consoleEventsEnding();
        say("ending");
        // the second event's handlers all returned: had one passed it on, the process had ended
        if (!waitFor([] { return secondThread != nullptr; }) ||
            WaitForSingleObject(secondThread, WaitMs) != WAIT_OBJECT_0) {
            say("no second event came");
            return 1;
        }
        const char text[] = "whole\n";
        if (_write(fd, text, sizeof text - 1) != sizeof text - 1 || _close(fd) != 0 ||
            durableReplace(partial.c_str(), final.c_str()) != 0) {
            say("the report was not written");
            return 1;
        }
        consoleEventsPartialFile(nullptr);
        say("whole");
        consoleEventsRunEnded();
        return consoleEventStatus(consoleEventPending());
    }
    say("ready");
    if (!waitFor([] { return consoleEventPending() != ConsoleEventNone; })) {
        say("no event came");
        return 1;
    }
    ConsoleEvent event = consoleEventPending();
    printf("ended by %s\n", consoleEventName(event));
    fflush(stdout);
    consoleEventsRunEnded();
    return consoleEventStatus(event);
}
