// A tiny program over the DOS platform: its arguments back, one per line, and status 3.
#include "platform/console.h"
#include "platform/dos/dos_internal.h"

extern "C" const char *const dosProgramName = "HELLO";

extern "C" int dosProgramMain(int argc, char **argv) {
    consoleWrite("hello from real mode\n");
    for (int i = 1; i < argc; ++i) {
        consoleWrite(argv[i]);
        consoleWrite("\n");
    }
    return 3;
}
