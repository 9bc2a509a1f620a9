// PATREV.COM: the stimulus program on the real-mode platform.
#include "patrev/settings.h"

extern "C" const char *const dosProgramName = "PATREV";

extern "C" int dosProgramMain(int argc, char **argv) {
    return patrevMain(argc, argv);
}
