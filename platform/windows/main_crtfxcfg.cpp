// crtfxcfg on Windows: the core over console_windows.cpp and file_windows.cpp, run in the
// current folder.
#include "crtfxcfg/crtfxcfg.h"
#include "platform/desktop/crtfxcfg_options.h"

int main(int argc, char **argv) {
    // A closed output pipe is a failed write (Windows raises no signal), which the console
    // already rides out.
    int status = 0;
    if (crtfxcfgOptionsEnd(argc, argv, status)) {
        return status;
    }
    return crtfxcfgMain();
}
