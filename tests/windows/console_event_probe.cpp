// The console events module: waits, as a run's frame loop does, for the event that ends it
// (console_event_test.py sends it) and ends with that event's status.
#include <stdio.h>
#include <windows.h>

#include "platform/windows/console_events.h"

int main() {
    consoleEventsStart();
    printf("ready\n");
    fflush(stdout);
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000;) {
        ConsoleEvent event = consoleEventPending();
        if (event != ConsoleEventNone) {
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
