// The console events module: waits, as a run's frame loop does, for the event that ends it
// (console_event_test.py sends it) and ends with that event's status. With "during-end" the
// end then takes its time, as the report's does, while a second Ctrl-C may come; with
// "before-end" the loop never gets to its end, so a second Ctrl-C must end the process. Both
// hold a partial file open (partial.json.XXXXXX in the working folder) as the report's is.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "platform/windows/console_events.h"
#include "platform/windows/durable_file.h"

namespace {
volatile LONG eventsSeen = 0;
HANDLE volatile secondThread = nullptr;

// Registered after the module's, so called before it: it sees each event and passes it on.
BOOL WINAPI observe(DWORD) {
    if (InterlockedIncrement(&eventsSeen) == 2) {
        secondThread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
    }
    return FALSE;
}

// The second key's handlers have all returned: had the module passed it on, the process had
// ended with it.
bool secondKeyTaken() {
    for (DWORD start = GetTickCount(); secondThread == nullptr; Sleep(5)) {
        if (GetTickCount() - start > 60000) {
            return false;
        }
    }
    return WaitForSingleObject(secondThread, 60000) == WAIT_OBJECT_0;
}
}  // namespace

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "";
    std::string partial;
    if (*mode != 0) {
        if (durableCreatePartial("partial.json", partial) < 0) {
            printf("no partial file\n");
            return 1;
        }
        consoleEventsPartialFile(partial.c_str());
    }
    consoleEventsStart();
    SetConsoleCtrlHandler(observe, TRUE);
    printf("ready\n");
    fflush(stdout);
    bool held = false;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000;) {
        ConsoleEvent event = consoleEventPending();
        if (event != ConsoleEventNone && !held && strcmp(mode, "before-end") == 0) {
            held = true;
            printf("held\n");
            fflush(stdout);
        }
        if (event != ConsoleEventNone && strcmp(mode, "before-end") != 0) {
            if (strcmp(mode, "during-end") == 0) {
                consoleEventsEnding();
                printf("ending\n");
                fflush(stdout);
                if (!secondKeyTaken()) {
                    printf("no second key came\n");
                    return 1;
                }
            }
            printf("ended by %s\n", consoleEventName(event));
            fflush(stdout);
            consoleEventsRunEnded();
            return consoleEventStatus(event);
        }
        Sleep(5);
    }
    printf("no event came\n");
    return 1;
}
