// The end of a run that dropped damaged remote lines: remoteLineDropped as many times as the
// first argument says, then the program's end, which counts them.
#include "platform/console.h"
#include "platform/dos/dos_internal.h"
#include "platform/pc.h"

extern "C" const char *const dosProgramName = "DROPPED";

extern "C" int dosProgramMain(int argc, char **argv) {
    int count = 0;
    for (const char *p = argc > 1 ? argv[1] : ""; *p >= '0' && *p <= '9'; ++p) {
        count = count * 10 + (*p - '0');
    }
    for (int i = 0; i < count; ++i) {
        remoteLineDropped("period 3ode 0", 13);
    }
    consoleWrite("run over\n");
    return 0;
}
