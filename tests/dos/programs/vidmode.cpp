// VIDMODE.COM: prints the current video mode (interrupt 10h, AH = 0Fh) in hex, so that a batch
// file can show which mode a program left behind.
#include "platform/console.h"
#include "platform/pc.h"
#include "tests/dos/programs/dos_test_output.h"

extern "C" const char *const dosProgramName = "VIDMODE";

extern "C" int dosProgramMain(int, char **) {
    VideoBiosRegs regs = {0x0F00, 0, 0, 0, nullptr};
    videoBiosCall(regs);
    consoleWrite("video mode ");
    writeHexByte(static_cast<uint8_t>(regs.ax & 0xFF));
    consoleWrite("\n");
    return 0;
}
