// The simulated PC: the platform the tests and patrev-sim run on.
//
// It implements platform/pc.h and platform/console.h over the shared device models
// (platform/devices) with a virtual clock and scripted outer sides. Deterministic: the same
// configuration and script give the same trace and pictures, bit for bit.
//
//  [X] VBE 2.0 BIOS: 00h, 01h, 02h, 03h, 05h, 09h; configurable mode list; "no VBE" variant
//  [X] Video memory, DAC (6-bit), the viewer's picture through the DAC
//  [X] Virtual clock: retrace every 1/refresh; cost per pixel write and per port access
//  [X] 16550 UARTs at the BIOS COM table's addresses, scripted line at line speed, RTS flow
//  [X] 8259A pair delivering the UART interrupt to the installed vector
//  [X] Printer port data register (traced), keyboard queue (scripted), console capture
//  [X] exitProgram throws SimExit: the test process goes on
//  [X] Observers of the trace and of the inputs read; a recorded line replayed into COM1
#ifndef PLATFORM_SIM_SIM_H
#define PLATFORM_SIM_SIM_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

struct SimModeSpec {
    uint16_t number;
    uint16_t xResolution;
    uint16_t yResolution;
    uint8_t bitsPerPixel;
    uint8_t memoryModel;  // MEMORY_MODEL_*
    uint8_t numberOfPlanes;
    uint16_t modeAttributes;    // bit 0 = supported
    uint16_t bytesPerScanLine;  // 0 = derived from the resolution and depth
    uint16_t winGranularityKb;
};

std::vector<SimModeSpec> simDefaultModes();
// The 8-bit packed-pixel modes 640x480 to 1600x1200, with modes that must be skipped before
// them (4-bit planar, 15/16/32-bit direct colour, a mode without the supported bit).

struct SimConfig {
    bool vbePresent = true;
    std::vector<SimModeSpec> modes = simDefaultModes();
    uint16_t textModeAtStart = 0x0003;
    uint16_t comTable[4] = {0x3F8, 0x2F8, 0, 0};
    double refreshHz = 60.0;
    uint32_t pixelWriteNs = 100;        // cost of one byte written into the video window
    uint32_t portAccessNs = 1000;       // cost of one I/O port access
    uint32_t biosCallNs = 2000;         // cost of one interrupt 10h call
    uint32_t lineBaud = 9600;           // speed of the scripted sender on COM1's line
    bool senderHonoursRts = true;       // the sender stops while RTS is down
    bool uartHasFifo = true;            // 16550 with FIFO, or an 8250 with one holding register
    bool windowBPresent = true;         // 4F05h for window B answers success
    bool refuseModeSet = false;         // 4F02h answers failure and changes nothing
    bool refusePaletteLoad = false;     // 4F09h answers failure and writes nothing (still waits)
    int64_t allocationLimitBytes = -1;  // allocateZeroed fails beyond this total; -1 = none
    uint64_t maxSimulatedNs = 3600ull * 1000000000ull;  // a run past this throws SimHang
    uint64_t stallNs = 0;        // > 0: so long without a palette load throws SimHang too
    bool echoConsole = false;    // also copy console output to the real stdout
    uint32_t otherCallNs = 100;  // cost of any other platform call (clock, keys, allocation)
    bool logPorts = true;        // false: simPortLog stays empty (long runs)
    bool keepTrace = true;       // false: simTrace and simBiosLog stay empty (long runs)
};

struct SimExit {  // thrown by exitProgram
    int status;
};
struct SimHang {  // thrown when simulated time passes the guard, or a wait can never end
    std::string why;
};
struct SimFault {  // thrown when the program does what would crash a PC (a wild vector, ...)
    std::string why;
};

void simReset(const SimConfig &config);
// A fresh machine: text mode, empty queues, clock 0, no trace. Call before every run.

int simRunProgram(int (*entry)(int, char **), const std::vector<std::string> &arguments);
// Runs entry with argv = arguments (arguments[0] is the program name); returns the exit
// status. SimHang propagates. However the program ends, the printer port's data register is
// then left at 0, as every platform leaves the trigger line: not a write of the program's, so
// not in the trace (the log and the record hold the program's bytes).
uint8_t simTriggerLine();
// The printer port's data register: what the trigger line shows now.

// Script.
void simAtLoads(uint32_t loads, std::function<void()> action);
// Runs action once that many palette loads have completed (0: at once). Actions for the same
// count run in the order given.
void simPressKey(uint8_t ascii);
// A key with that byte into the keyboard queue.
void simPressExtendedKey(uint8_t scanCode);
// An extended key: the program reads 0, then scanCode.
void simSendSerial(const std::string &bytes);
// Bytes that start arriving on COM1's line now, at the line speed, after any still queued.
// The sender frames them as 8 data bits, no parity, 1 stop bit: 10 bit times each, back to
// back; character k of a run ends at start + k * 10 s / lineBaud. With senderHonoursRts it
// starts no character while COM1's RTS is down. Each character enters the UART when it ends.
// A UART that does not match the line receives garbage with LSR's framing error set: at a
// speed more than 5 % off lineBaud (115200 / divisor) the byte 00h; with fewer than 8 data
// bits or parity on, the low data bits of the byte sent.
void simSendSerialLosing(const std::string &bytes, const std::vector<bool> &lost);
// The same, but a character marked in lost never reaches the UART (noise, a receiver that
// missed it): its time passes on the line and LSR shows an overrun in its place.
void simReplaySerialByte(uint32_t loads, uint32_t point, uint8_t byte);
// A byte the program's serial driver is to read from COM1 once that many palette loads have
// completed (a recorded session's line), at COM1's read of LSR or RBR number point of that
// frame (0: any). Bytes go into the receiver in the order given, when the program reads LSR
// or RBR and the receiver has room: from the LSR read just before their point on (the read
// that shows them), never lost to an overrun, never read before their frame and point. The
// scripted sender and RTS play no part.
void simReplayOverrun(uint32_t loads, uint32_t point, uint32_t lost);
// The program's read of COM1's LSR number point of that frame (a recorded session's) shows an
// overrun: lost bytes gone before they reached the receiver. In order, like the bytes.
void simSetConsoleInput(const std::string &text);
// What consoleReadChar returns, then -1.

// Observation.
struct SimTraceEntry {
    enum Kind { PaletteLoad, TriggerWrite } kind;
    uint32_t frame;  // palette loads completed before this entry (after it, for a load)
    uint64_t timeNs;
    uint8_t dac[15];  // PaletteLoad: r0 g0 b0 .. r4 g4 b4 after the load
    uint8_t value;    // TriggerWrite: the byte written to 378h
    bool drew;        // PaletteLoad: a mode set or a write in the frame since the last load
};
const std::vector<SimTraceEntry> &simTrace();

enum SimInputKind { SimKeyRead, SimSerialRead, SimOverrunRead };
void simObserve(
    std::function<void(const SimTraceEntry &)> trace,
    std::function<void(SimInputKind, uint32_t frame, uint32_t point, uint8_t byte)> input);
// Called as they happen: every trace entry, every key byte the program reads, every received
// byte it reads from COM1's RBR, every read of COM1's LSR that shows an overrun (byte 0);
// frame = palette loads completed, point = COM1's reads of LSR or RBR since that load, this one
// counted (0 for a key). simReset removes them. An observer may throw to end the run.

struct SimPortAccess {
    bool write;
    uint16_t port;
    uint8_t value;
    uint64_t videoBytesBefore;  // bytes written into the video window before this access
};
const std::vector<SimPortAccess> &simPortLog();
// Every port access in order (reads with the value returned).
uint64_t simVideoBytesWritten();
// Bytes written into the video window since simReset, one per pixel, single or in runs.

struct SimBiosCall {
    uint16_t ax, bx, cx, dx;  // as passed
};
const std::vector<SimBiosCall> &simBiosLog();

uint64_t simNowNs();
// The virtual clock. waitForInterrupt advances to the next event (a line character ends, a
// UART finishes a character or times out), or with none scheduled to the timer's next tick
// (1193182 Hz / 65536), as a halted PC wakes. Retrace k (k >= 1) is at
// floor(k * 1e9 / refreshHz) ns; a 4F09h call with BL = 80h returns at the first retrace after
// the call's own cost.
uint32_t simPaletteLoads();
uint16_t simCurrentMode();
uint16_t simFrameWidth();  // 0 in a text mode
uint16_t simFrameHeight();
uint64_t simPictureHash();
// vbePictureHash of the current mode's visible frame in video memory (0 rows in a text
// mode), as the Linux PC computes it.
std::vector<uint8_t> simFrameIndices();
// The current mode's visible frame, row by row: the colour index of every pixel.
std::vector<uint8_t> simFrameRgb();
// The same frame through the DAC, 8 bits per channel: round(v * 255 / 63) of each 6-bit v.
void simDacEntry(uint8_t index, uint8_t rgb[3]);
// The DAC register's 6-bit red, green, blue.
const std::string &simConsoleOutput();
uint8_t simModemControl(uint16_t comNumber);  // MCR of COM1..COM4
uint32_t simSerialBytesLost();  // bytes of COM1's line lost to a full receiver (overruns)
struct SimDroppedLine {
    uint32_t frame;    // palette loads completed when the program dropped it
    std::string text;  // what arrived of it
    uint32_t lost;     // COM1's bytes lost since the line dropped before it
};
const std::vector<SimDroppedLine> &simDroppedLines();
// The remote lines the program dropped as damaged on the line (remoteLineDropped), in order.
uint64_t simOutOfFrameWrites();      // video window writes that landed outside the visible frame
uint32_t simBlocksOutstanding();     // blocks of allocateZeroed not yet released
const std::string &simSerialSent();  // bytes COM1 has finished sending on its line

#endif
