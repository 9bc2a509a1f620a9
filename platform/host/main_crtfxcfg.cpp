// crtfxcfg on a POSIX host: the core over platform_host_io, run in the current directory.
#include "crtfxcfg/crtfxcfg.h"

int main() {
    return crtfxcfgMain();
}
