// crtfxcfg on a POSIX host: the core over platform_posix_io, run in the current directory.
#include <signal.h>

#include "crtfxcfg/crtfxcfg.h"
#include "platform/desktop/crtfxcfg_options.h"

int main(int argc, char **argv) {
    // A closed output pipe is a failed write, which the console already rides out.
    signal(SIGPIPE, SIG_IGN);
    int status = 0;
    if (crtfxcfgOptionsEnd(argc, argv, status)) {
        return status;
    }
    return crtfxcfgMain();
}
