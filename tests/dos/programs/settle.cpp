// SETTLE.COM: waits a little more than 110 ms, so that the next program in a batch sets its
// video mode on a display that has followed the last change.
//
// DOSBox 0.74 sets its display up for a new mode 50 ms after the mode change, and a change
// within those 50 ms starts no set-up of its own. So a VESA mode set that soon after a return to
// text mode is drawn for a while with the VESA line fetch on text mode's 32 KB wrap, whose copy
// of the first line past the wrap point writes line 0 over video memory at 8000h in every frame
// (row 32 at 1024x768, after the program drew it). Real PCs have no such delay.
#include "platform/pc.h"

extern "C" const char *const dosProgramName = "SETTLE";

namespace {

const int32_t DisplaySetUpMs = 110;

}  // namespace

extern "C" int dosProgramMain(int, char **) {
    const int32_t start = millisecondsSinceStart();
    while (millisecondsSinceStart() - start < DisplaySetUpMs) {
        waitForInterrupt();
    }
    return 0;
}
