// platform/console.h's exit for the programs that register nothing of their own at exit
// (crtfxcfg); patrev's is process_windows.cpp's, which keeps the status for its report.
#include <stdlib.h>

#include "platform/console.h"

void exitProgram(int16_t status) {
    // exit, not _exit: what the platform registered with atexit still runs.
    exit(status);
}
