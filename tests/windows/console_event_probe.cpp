// The console events module: waits, as a run's frame loop does, for the event that ends it
// (console_event_test.py sends it) and ends with that event's status. With "during-end" the
// end then takes its time, as the report's does, while a second Ctrl-C may come; with
// "before-end" the loop never gets to its end, so a second Ctrl-C must end the process. Both
// hold a partial file (partial.json.tmp in the working folder) as the report's.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "platform/windows/console_events.h"

int main(int argc, char **argv) {
    const char *mode = argc > 1 ? argv[1] : "";
    const char *partial = "partial.json.tmp";
    if (*mode != 0) {
        FILE *file = fopen(partial, "wb");
        fputs("{", file);
        fclose(file);
        consoleEventsPartialFile(partial);
    }
    consoleEventsStart();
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
                Sleep(5000);  // the end's own bounded work, during which a second key may come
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
