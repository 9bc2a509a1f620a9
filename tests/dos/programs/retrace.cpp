// RETRACE.COM PORT COUNT [WAIT]: sets 640x480 through the display layer, points the platform's
// retrace wait at PORT (hex), and makes COUNT palette loads through setPaletteData. After
// restoring the mode it prints what the port read before and after, the BIOS ticks the first
// load and all of them took, and whether the platform left the wait to the BIOS. Standard error
// is made a copy of standard output first, so that the program's end notice lands in the same
// file. DOSBox's BIOS returns from 4F09h BL = 80h at once; with WAIT, a hook of interrupt 10h
// waits there for the retrace on 3DAh first, as a BIOS that honours BL = 80h does.
#include <stdint.h>

#include "platform/console.h"
#include "platform/dos/dos_internal.h"
#include "platform/pc.h"
#include "tests/dos/programs/dos_test_output.h"
#include "vbe/vbe.h"

extern "C" const char *const dosProgramName = "RETRACE";
extern "C" uint16_t dosProgramSegment;
extern "C" uint32_t previousVideoVector;  // offset, then segment: what the hook chains to
extern "C" void waitingVideoBios();

// clang-format off
asm(R"(
    .text
    .code16
waitingVideoBios:
    cmpw $0x4F09, %ax
    jne 3f
    cmpb $0x80, %bl
    jne 3f
    pushw %ax
    pushw %dx
    movw $0x3DA, %dx
1:  inb %dx, %al
    testb $8, %al
    jnz 1b
2:  inb %dx, %al
    testb $8, %al
    jz 2b
    popw %dx
    popw %ax
3:  ljmp *%cs:previousVideoVector
    .code16gcc
    .bss
    .globl previousVideoVector
previousVideoVector: .skip 4
    .text
)");
// clang-format on

namespace {

const uint16_t BDA_TIMER_TICKS = 0x6C;
const uint8_t DOS_FORCE_DUPLICATE = 0x46;
uint8_t palette[5 * 4];

uint16_t ticks() {
    return readBiosDataWord(BDA_TIMER_TICKS);
}

uint16_t parse(const char *text, uint16_t base) {
    uint16_t value = 0;
    for (;; ++text) {
        char c = *text;
        uint16_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint16_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint16_t>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint16_t>(c - 'a' + 10);
        } else {
            return value;
        }
        if (digit >= base) {
            return value;
        }
        value = static_cast<uint16_t>(value * base + digit);
    }
}

void writeLine(const char *label, uint32_t value) {
    consoleWrite(label);
    writeUnsigned(value);
    consoleWrite("\n");
}

}  // namespace

extern "C" int dosProgramMain(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        consoleWrite("usage: RETRACE PORT COUNT [WAIT]\n");
        return 2;
    }
    bool biosWaits = argc == 4;
    const uint8_t VideoInterrupt = 0x10;
    if (biosWaits) {
        previousVideoVector = getInterruptVector(VideoInterrupt);
        setInterruptVector(VideoInterrupt, (static_cast<FarVector>(dosProgramSegment) << 16) |
                                               static_cast<uint16_t>(
                                                   reinterpret_cast<uintptr_t>(&waitingVideoBios)));
    }
    DosRegs duplicate = {dosFunction(DOS_FORCE_DUPLICATE), DOS_STDOUT, DOS_STDERR, 0, 0, 0, false};
    dosCall(duplicate);
    uint16_t port = parse(argv[1], 16);
    uint16_t count = parse(argv[2], 10);
    resetVbeState();
    saveVideoMode();
    if (setModeByResolution(640, 480) != 0) {
        restoreVideoMode();
        if (biosWaits) {
            setInterruptVector(VideoInterrupt, previousVideoVector);
        }
        consoleWrite("no such mode\n");
        return 1;
    }
    dosRetraceStatusPort = port;
    uint8_t before = portIn(port);
    uint16_t start = ticks();
    uint16_t first = start;
    for (uint16_t load = 0; load < count; ++load) {
        palette[8] = static_cast<uint8_t>(load & 63);
        setPaletteData(5, palette);
        if (load == 0) {
            first = ticks();
        }
    }
    uint16_t end = ticks();
    uint8_t after = portIn(port);
    restoreVideoMode();
    if (biosWaits) {
        setInterruptVector(VideoInterrupt, previousVideoVector);
    }
    consoleWrite("port reads ");
    writeHexByte(before);
    consoleWrite(" ");
    writeHexByte(after);
    consoleWrite("\n");
    writeLine("first load ticks ", static_cast<uint16_t>(first - start));
    writeLine("all loads ticks ", static_cast<uint16_t>(end - start));
    writeLine("bios wait ", dosRetraceByBios ? 1 : 0);
    return 0;
}
