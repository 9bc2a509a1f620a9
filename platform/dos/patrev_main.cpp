// PATREV.COM: the stimulus program on the real-mode platform.
#include "patrev/settings.h"
#include "platform/dos/dos_internal.h"
#include "platform/pc.h"
#include "platform/pc_hardware.h"

extern "C" const char *const dosProgramName = "PATREV";

// Whatever ends the run, the amplifier's trigger line is left low, not in the last phase's
// state. Not static: the DOSBox suite stops at it by its name in the link map.
extern "C" void patrevTriggerAtRest() {
    portOut(LPT1_DATA, 0);
}

extern "C" int dosProgramMain(int argc, char **argv) {
    dosBeforeExit = patrevTriggerAtRest;
    return patrevMain(argc, argv);
}
