// The PC seam: everything patrev's drivers need from the machine, at BIOS and port level.
//
// One implementation is linked per executable: platform/sim (the simulated PC the tests run
// on), platform/dos (real mode) or platform/desktop (device models over a real window, tty and
// parport). The core calls these and nothing else of the machine. Each prototype carries its
// contract on the line after it.
//
// Console output and process exit live in platform/console.h.
#ifndef PLATFORM_PC_H
#define PLATFORM_PC_H

#include <stddef.h>
#include <stdint.h>

// Registers of one interrupt 10h call. ES:DI is given as a pointer into the program's own
// memory (the platform turns it into a segment and offset); ax and bx are read back.
struct VideoBiosRegs {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    void *esdi;
};

void videoBiosCall(VideoBiosRegs &regs);
// Interrupt 10h with AX, BX, CX, DX and ES:DI as given; AX and BX hold the BIOS's answer after.

uint16_t readFarWord(uint16_t segment, uint16_t offset);
// The little-endian word at segment:offset of the PC's memory (a BIOS-supplied far pointer).

void writeVideoByte(uint16_t offset, uint8_t value);
// Writes one byte at A000h:offset, inside the 64 KB video memory window.

void writeVideoRun(uint16_t offset, uint16_t count, uint8_t first, uint8_t second);
// Writes count bytes from A000h:offset on, first at the run's even positions and second at its
// odd ones; the run stays inside the window (offset + count at most 10000h). The same bytes, in
// the same order and at the same cost to the machine, as count calls of writeVideoByte.

uint8_t portIn(uint16_t port);
// Reads one byte from an I/O port, with the device's read side effects.

void portOut(uint16_t port, uint8_t value);
// Writes one byte to an I/O port; it takes effect before the next access.

uint16_t readBiosDataWord(uint16_t offset);
// The word at 0040h:offset (the COM port table lives at offset 0).

int32_t millisecondsSinceStart();
// Milliseconds since the program started; grows with real (or simulated) time.

void waitForInterrupt();
// Called by busy-wait loops that only an interrupt can end: lets time pass and pending
// interrupts run; returns soon after.

void *allocateZeroed(uint16_t count, uint16_t size);
// A zero-filled block of count * size bytes, or a null pointer when there is no room.

void releaseBlock(void *block);
// Frees a block from allocateZeroed; a null pointer is ignored.

bool keyAvailable();
// True when a key byte waits in the keyboard buffer.

uint8_t readKey();
// One key byte without echo; waits for one. An extended key gives 0, then its scan code.

void remoteLineDropped(const char *text, int16_t length);
// A remote line that lost bytes on the line was dropped at its end, not carried out; text is what
// arrived of it (length bytes, its terminator left out). Returns at once.

typedef uint32_t FarVector;  // segment in the high word, offset in the low word
typedef void (*InterruptHandler)();

FarVector getInterruptVector(uint8_t number);
// The handler address installed for an interrupt number (DOS function 35h).

void setInterruptVector(uint8_t number, FarVector vector);
// Installs a handler address for an interrupt number (DOS function 25h).

FarVector interruptEntryFor(InterruptHandler handler);
// The vector whose entry saves the interrupted state, calls handler and returns from the
// interrupt. One handler at a time; calling it again replaces the handler behind the entry.

double squareRoot(double value);
// Square root in double precision.

double arcSine(double value);
// Arc sine in double precision, radians, for values in [-1, 1].

#endif
