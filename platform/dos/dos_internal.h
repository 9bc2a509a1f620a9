// What the real-mode platform files share among themselves; the core never includes this.
#ifndef PLATFORM_DOS_DOS_INTERNAL_H
#define PLATFORM_DOS_DOS_INTERNAL_H

#include <stdint.h>

// Registers of one interrupt 21h call; carry is the carry flag after it.
struct DosRegs {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    uint16_t si;
    uint16_t di;
    bool carry;
};

extern void (*dosBeforeExit)();
// Called by exitProgram on every way out, before the exit (the program's own last words).

void dosCall(DosRegs &regs);
// Interrupt 21h with the registers as given (DS = ES = the program's segment); all six and the
// carry flag are read back.

const uint8_t DOS_READ = 0x3F;
const uint8_t DOS_WRITE = 0x40;
const uint16_t DOS_STDIN = 0;
const uint16_t DOS_STDOUT = 1;
const uint16_t DOS_STDERR = 2;

inline uint16_t dosFunction(uint8_t function, uint8_t al = 0) {
    return static_cast<uint16_t>((function << 8) | al);
}

void dosSetFpuDoublePrecision();
// x87 control word: 53-bit significand, round to nearest, exceptions masked.

void dosInitialiseHeap(uint16_t stackTop);
// The heap takes the segment between the end of the image and the stack reserve below
// stackTop.

extern uint16_t dosRetraceStatusPort;
// The port whose bit 3 shows the vertical retrace: 3DAh, the VGA input status register.
extern bool dosRetraceByBios;
// Set once that bit has shown no retrace within the bound: from then on the palette loads wait
// through the video BIOS (4F09h, BL = 80h), and the program's end says so on standard error.

extern uint16_t dosRemoteLinesDropped;
// Remote lines damaged on the line and not carried out: the program's end says how many.

extern "C" const char *const dosProgramName;
// argv[0], defined by each program's entry file.

#endif
