// The program's body once the command line was accepted: start-up, the loop, shut-down.
#include "patrev/startup.h"

#include "patrev/loop.h"
#include "patrev/palette.h"
#include "patrev/render.h"
#include "platform/console.h"
#include "platform/pc_hardware.h"
#include "serial/serial.h"
#include "vbe/vbe.h"

namespace {

const int16_t RemotePort = 1;          // COM1
const uint16_t LineControl8N1 = 0x03;  // 8 data bits, no parity, 1 stop bit
const uint32_t LineBaud = 9600;
const uint16_t BaudDivisor = static_cast<uint16_t>(UART_CLOCK_DIVIDEND / LineBaud);
const uint16_t ModemControl = MCR_DTR | MCR_RTS;
const uint16_t ReceiveRingBytes = 1024;

const int16_t DefaultFixsizeDivisor = 128;
const int16_t LoadedEntries = 5;
const int16_t Dark = 0;
const int16_t Full = 63;

}  // namespace

void endWithUnsupportedMode() {
    restoreVideoMode();
    consoleWrite("Attemp to switch to non-supported video mode\n");
    exitProgram(1);
}

void runProgram(PatternSetup &setup) {
    saveVideoMode();
    selectSerialPort(RemotePort);
    openSerialPolled(LineControl8N1, BaudDivisor, ModemControl, ReceiveRingBytes);
    if (setup.fixsize == 0) {
        setup.fixsize = static_cast<int16_t>(setup.width / DefaultFixsizeDivisor);
    }
    if (setModeByResolution(setup.width, setup.height) != 0) {
        endWithUnsupportedMode();
    }
    setPaletteEntry(0, Dark, Dark, Dark, patternPalette);
    setPaletteEntry(1, Dark, Dark, Dark, patternPalette);
    setPaletteEntry(2, Full, Full, Full, patternPalette);
    setPaletteEntry(3, Full, Full, Full, patternPalette);
    setPaletteEntry(FixationIndex, Dark, Full, Dark, patternPalette);
    setFixationColor(setup.fixcolor);
    buildCounterPalette(setup.mode);
    loadPalette(counterPalette, LoadedEntries);
    loadPalette(patternPalette, LoadedEntries);
    drawPattern(setup);
    runPresentation(setup);
    restoreVideoMode();
    closeSerial();
    exitProgram(0);
}
