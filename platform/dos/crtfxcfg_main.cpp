// CRTFXCFG.COM: the refresh-rate configuration utility on the real-mode platform.
#include "crtfxcfg/crtfxcfg.h"

extern "C" const char *const dosProgramName = "CRTFXCFG";

extern "C" int dosProgramMain(int, char **) {
    return crtfxcfgMain();
}
