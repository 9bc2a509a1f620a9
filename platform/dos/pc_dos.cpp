// platform/pc.h on a real-mode PC: BIOS and DOS interrupts, ports, the A000h window.
//
//  [X] Interrupt 10h with ES:DI in the program's segment; 4F09h/80h paced on 3DAh bit 3, or by
//      the BIOS where that bit shows no retrace, once its first loads prove it waits
//  [X] Video window through FS, runs with rep stosw through ES, far words, BIOS data area, ports
//  [X] Clock from the BIOS tick count, heap inside the segment, keyboard through DOS
//  [X] Interrupt vectors through DOS 35h/25h (entry in startup.cpp), x87 maths
#include <stddef.h>
#include <stdint.h>

#include "platform/console.h"
#include "platform/dos/dos_internal.h"
#include "platform/pc.h"
#include "platform/pc_hardware.h"

namespace {

const uint16_t VGA_INPUT_STATUS_1 = 0x3DA;
const uint8_t VGA_VERTICAL_RETRACE = 0x08;
const uint16_t BDA_TIMER_TICKS = 0x6C;           // dword, 18.2 per second since midnight
const uint32_t TICKS_PER_DAY = 0x1800B0;         // the count wraps to 0 at midnight
const uint32_t NANOSECONDS_PER_TICK = 54925439;  // 65536 / 1.193182 MHz
const uint16_t STACK_RESERVE = 8192;
// Every display retraces at least 40 times a second. Three tick changes are at least two full
// ticks, 110 ms: four frames at 40 Hz, so only a bit that does not move gives up.
const uint16_t RetraceGiveUpTicks = 3;
const uint16_t PollsPerTickCheck = 64;
// No display retraces faster: BIOS-timed loads that come faster are not timed at all (a BIOS
// that ignores BL = 80h). The first loads over four tick changes tell, about a quarter second.
const uint64_t MostRetraceHz = 200;
const uint32_t BiosWaitCheckTicks = 4;
const uint64_t NanosecondsPerSecond = 1000000000u;
const uint16_t VIDEO_TEXT_MODE_3 = 0x0003;  // AX of interrupt 10h: mode 3, 80x25 text

uint32_t startTicks;
bool clockStarted;

uint16_t lowWord(const void *pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

uint8_t readFarByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)));
    return value;
}

uint32_t biosTicks() {
    // Read twice until stable: the timer interrupt may update it between the two words.
    for (;;) {
        uint16_t low = readBiosDataWord(BDA_TIMER_TICKS);
        uint16_t high = readBiosDataWord(BDA_TIMER_TICKS + 2);
        if (readBiosDataWord(BDA_TIMER_TICKS) == low) {
            return (static_cast<uint32_t>(high) << 16) | low;
        }
    }
}

// The tick count's low byte, which changes with every tick: one read, so that the check between
// two polls stays shorter than a retrace pulse (about 60 us) on a slow 386. The whole count
// takes six far reads and a retry loop, long enough to step over a pulse and lose a frame.
uint8_t tickLowByte() {
    return readFarByte(BIOS_DATA_SEGMENT, BDA_TIMER_TICKS);
}

// Polls the retrace bit until it differs from inRetrace; false when it did not within the bound.
bool waitWhileRetrace(bool inRetrace) {
    uint8_t ticks = tickLowByte();
    uint16_t changes = 0;
    for (;;) {
        for (uint16_t i = 0; i < PollsPerTickCheck; ++i) {
            if (((portIn(dosRetraceStatusPort) & VGA_VERTICAL_RETRACE) != 0) != inRetrace) {
                return true;
            }
        }
        uint8_t now = tickLowByte();
        if (now != ticks) {
            ticks = now;
            if (++changes >= RetraceGiveUpTicks) {
                return false;
            }
        }
    }
}

bool waitForRetraceStart() {
    // The end of a retrace in progress, then the start of the next: one load per frame.
    return waitWhileRetrace(true) && waitWhileRetrace(false);
}

// The mode that 4F03h said was set before the program's first mode change: what the program
// restores, and what an unpaced end restores.
bool modeBeforeKnown;
uint16_t modeBefore;

struct BiosWaitCheck {
    bool started;
    bool done;
    uint32_t startTicks;
    uint32_t loads;  // loads the BIOS timed since the first
};
BiosWaitCheck biosWaitCheck;

void interrupt10(uint16_t ax, uint16_t bx) {
    asm volatile("pushal\n\tint $0x10\n\tpopal\n\tcld" : : "a"(ax), "b"(bx) : "memory", "cc");
}

[[noreturn]] void endUnpaced() {
    if (modeBeforeKnown) {
        interrupt10(VBE_SET_MODE, modeBefore);
    } else {
        interrupt10(VIDEO_TEXT_MODE_3, 0);
    }
    const char message[] =
        "The VGA status register showed no vertical retrace, and the video BIOS does not wait "
        "for one either: its palette loads came faster than 200 Hz. An unpaced stimulus is not "
        "shown.\r\n";
    DosRegs write = {dosFunction(DOS_WRITE), DOS_STDERR, sizeof message - 1, 0, 0, 0, false};
    write.dx = lowWord(message);
    dosCall(write);
    dosRetraceByBios = false;  // its end notice would say the BIOS timed the loads
    exitProgram(1);
}

// After each load the BIOS timed: loads over n tick changes took less than n + 1 ticks, so
// more than MostRetraceHz allows in that time cannot have waited for a display.
void checkBiosWait() {
    BiosWaitCheck &check = biosWaitCheck;
    if (check.done) {
        return;
    }
    uint32_t now = biosTicks();
    if (!check.started) {
        check.started = true;
        check.startTicks = now;
        return;
    }
    ++check.loads;
    uint32_t elapsed =
        now >= check.startTicks ? now - check.startTicks : now + TICKS_PER_DAY - check.startTicks;
    uint64_t mostNs = static_cast<uint64_t>(elapsed + 1) * NANOSECONDS_PER_TICK;
    if (static_cast<uint64_t>(check.loads) * NanosecondsPerSecond > MostRetraceHz * mostNs) {
        endUnpaced();
    }
    check.done = elapsed >= BiosWaitCheckTicks;
}

// The heap: blocks with a two-word header (size including header, in-use flag), first fit,
// merged with the free blocks that follow on release.
struct BlockHeader {
    uint16_t size;
    uint16_t used;
};
uint8_t *heapStart;
uint8_t *heapEnd;
bool keyPending;
uint8_t pendingKey;

}  // namespace

uint16_t dosRetraceStatusPort = VGA_INPUT_STATUS_1;
bool dosRetraceByBios;
uint16_t dosRemoteLinesDropped;

extern "C" char _end[];

void dosInitialiseHeap(uint16_t stackTop) {
    uintptr_t start = (reinterpret_cast<uintptr_t>(_end) + 3u) & ~static_cast<uintptr_t>(3u);
    uintptr_t end = static_cast<uintptr_t>(stackTop) - STACK_RESERVE;
    heapStart = reinterpret_cast<uint8_t *>(start);  // NOLINT(performance-no-int-to-ptr)
    heapEnd = heapStart;
    if (end > start + sizeof(BlockHeader)) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        heapEnd = reinterpret_cast<uint8_t *>(end & ~static_cast<uintptr_t>(3u));
        BlockHeader *first = reinterpret_cast<BlockHeader *>(heapStart);
        first->size = static_cast<uint16_t>(heapEnd - heapStart);
        first->used = 0;
    }
}

void *allocateZeroed(uint16_t count, uint16_t size) {
    uint32_t bytes = static_cast<uint32_t>(count) * size;
    uint32_t needed = (bytes + sizeof(BlockHeader) + 3u) & ~3u;
    for (uint8_t *p = heapStart; p < heapEnd;) {
        BlockHeader *block = reinterpret_cast<BlockHeader *>(p);
        if (block->used == 0 && block->size >= needed) {
            if (block->size - needed >= 2 * sizeof(BlockHeader)) {
                BlockHeader *rest = reinterpret_cast<BlockHeader *>(p + needed);
                rest->size = static_cast<uint16_t>(block->size - needed);
                rest->used = 0;
                block->size = static_cast<uint16_t>(needed);
            }
            block->used = 1;
            uint8_t *data = p + sizeof(BlockHeader);
            for (uint32_t i = 0; i < bytes; ++i) {
                data[i] = 0;
            }
            return data;
        }
        p += block->size;
    }
    return nullptr;
}

void releaseBlock(void *pointer) {
    if (pointer == nullptr) {
        return;
    }
    BlockHeader *block =
        reinterpret_cast<BlockHeader *>(static_cast<uint8_t *>(pointer) - sizeof(BlockHeader));
    block->used = 0;
    // Merge every free neighbour, so that a block released between draws is whole again.
    for (uint8_t *p = heapStart; p < heapEnd;) {
        BlockHeader *here = reinterpret_cast<BlockHeader *>(p);
        BlockHeader *next = reinterpret_cast<BlockHeader *>(p + here->size);
        if (here->used == 0 && p + here->size < heapEnd && next->used == 0) {
            here->size = static_cast<uint16_t>(here->size + next->size);
        } else {
            p += here->size;
        }
    }
}

void videoBiosCall(VideoBiosRegs &regs) {
    uint16_t block[5] = {regs.ax, regs.bx, regs.cx, regs.dx, lowWord(regs.esdi)};
    uint16_t function = regs.ax;
    bool retraceLoad = regs.ax == VBE_PALETTE_DATA && (regs.bx & 0xFF) == VBE_PALETTE_SET_RETRACE;
    if (retraceLoad && !dosRetraceByBios) {
        // Some BIOSes do not wait (DOSBox returns at once); the wait is ours, and the BIOS
        // then loads at once, so that a BIOS that waits itself cannot add a second frame. An
        // adapter whose modes do not drive the bit leaves the wait to its BIOS for good.
        if (waitForRetraceStart()) {
            block[1] = static_cast<uint16_t>((regs.bx & 0xFF00) | VBE_PALETTE_SET);
        } else {
            dosRetraceByBios = true;
        }
    }
    uint16_t *registers = block;
    // Everything saved around the BIOS: some touch the upper halves of 32-bit registers.
    asm volatile(
        "pushal\n\t"
        "movl %0, %%esi\n\t"
        "pushl %%esi\n\t"
        "movw 0(%%esi), %%ax\n\t"
        "movw 2(%%esi), %%bx\n\t"
        "movw 4(%%esi), %%cx\n\t"
        "movw 6(%%esi), %%dx\n\t"
        "movw 8(%%esi), %%di\n\t"
        "int $0x10\n\t"
        "popl %%esi\n\t"
        "movw %%ax, 0(%%esi)\n\t"
        "movw %%bx, 2(%%esi)\n\t"
        "popal\n\t"
        "cld"
        :
        : "r"(registers)
        : "memory", "cc");
    regs.ax = block[0];
    regs.bx = block[1];
    if (function == VBE_CURRENT_MODE && block[0] == VBE_SUCCESS && !modeBeforeKnown) {
        modeBeforeKnown = true;
        modeBefore = block[1];
    }
    if (retraceLoad && dosRetraceByBios) {
        checkBiosWait();
    }
}

uint16_t readFarWord(uint16_t segment, uint16_t offset) {
    // Byte by byte: a word read at offset FFFFh faults on a real processor.
    uint8_t low = readFarByte(segment, offset);
    uint16_t nextSegment = offset == 0xFFFF ? static_cast<uint16_t>(segment + 0x1000) : segment;
    uint8_t high = readFarByte(nextSegment, static_cast<uint16_t>(offset + 1));
    return static_cast<uint16_t>(low | (high << 8));
}

void writeVideoByte(uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %b1, %%fs:(%k2)"
                 :
                 : "r"(VIDEO_WINDOW_SEGMENT), "q"(value), "r"(static_cast<uint32_t>(offset))
                 : "memory");
}

void writeVideoRun(uint16_t offset, uint16_t count, uint8_t first, uint8_t second) {
    // Words of the pair, then the odd byte, with ES on the window for the string stores; 16-bit
    // DI and CX, so that the stores stay inside the window's segment.
    uint16_t pair = static_cast<uint16_t>(first | (second << 8));
    uint16_t words = static_cast<uint16_t>(count >> 1);
    uint16_t destination = offset;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "rep stosw\n\t"
        "testb $1, %b4\n\t"
        "jz 1f\n\t"
        "stosb\n"
        "1:\n\t"
        "popw %%es"
        : "+D"(destination), "+c"(words)
        : "a"(pair), "r"(VIDEO_WINDOW_SEGMENT), "q"(static_cast<uint8_t>(count))
        : "memory", "cc");
}

uint8_t portIn(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "d"(port));
    return value;
}

void portOut(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "d"(port) : "memory");
}

uint16_t readBiosDataWord(uint16_t offset) {
    return readFarWord(BIOS_DATA_SEGMENT, offset);
}

int32_t millisecondsSinceStart() {
    uint32_t now = biosTicks();
    if (!clockStarted) {
        startTicks = now;
        clockStarted = true;
    }
    uint32_t elapsed = now >= startTicks ? now - startTicks : now + TICKS_PER_DAY - startTicks;
    uint64_t nanoseconds = static_cast<uint64_t>(elapsed) * NANOSECONDS_PER_TICK;
    return static_cast<int32_t>(nanoseconds / 1000000u);
}

void waitForInterrupt() {
    asm volatile("sti\n\thlt" ::: "memory");
}

bool keyAvailable() {
    if (keyPending) {
        return true;
    }
    // Direct console input (06h, DL = FFh): no echo and no Ctrl-C check, which would end the
    // program through DOS without the video mode restored.
    uint8_t value;
    bool none;
    asm volatile("int $0x21" : "=a"(value), "=@ccz"(none) : "a"(0x0600), "d"(0x00FF) : "cc");
    if (!none) {
        keyPending = true;
        pendingKey = value;
    }
    return keyPending;
}

uint8_t readKey() {
    if (keyPending) {
        keyPending = false;
        return pendingKey;
    }
    uint16_t ax = dosFunction(0x07);
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    return static_cast<uint8_t>(ax);
}

void remoteLineDropped(const char *, int16_t) {
    // Nothing may be printed while the stimulus is on the screen: the end says it.
    if (dosRemoteLinesDropped != 0xFFFF) {
        ++dosRemoteLinesDropped;
    }
}

FarVector getInterruptVector(uint8_t number) {
    uint16_t ax = dosFunction(0x35, number);
    uint16_t bx;
    uint16_t es;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w1\n\tpopw %%es"
                 : "+a"(ax), "=r"(es), "=b"(bx)
                 :
                 : "cc", "memory");
    return (static_cast<FarVector>(es) << 16) | bx;
}

void setInterruptVector(uint8_t number, FarVector vector) {
    uint16_t ax = dosFunction(0x25, number);
    uint16_t segment = static_cast<uint16_t>(vector >> 16);
    uint16_t offset = static_cast<uint16_t>(vector & 0xFFFF);
    asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(ax)
                 : "r"(segment), "d"(offset)
                 : "cc", "memory");
}

void dosSetFpuDoublePrecision() {
    // Precision control 10b (53 bits), rounding to nearest, all exceptions masked: + - * /
    // and FSQRT then round exactly as the host's doubles.
    uint16_t control = 0x027F;
    asm volatile("fldcw %0" : : "m"(control));
}

double squareRoot(double value) {
    double result;
    asm("fsqrt" : "=t"(result) : "0"(value));
    return result;
}

double arcSine(double value) {
    // asin x = atan2(x, sqrt((1 - x)(1 + x)))
    double cosine = squareRoot((1.0 - value) * (1.0 + value));
    double result;
    asm("fpatan" : "=t"(result) : "0"(cosine), "u"(value) : "st(1)");
    return result;
}

void dosCall(DosRegs &regs) {
    uint16_t ax = regs.ax;
    uint16_t bx = regs.bx;
    uint16_t cx = regs.cx;
    uint16_t dx = regs.dx;
    uint16_t si = regs.si;
    uint16_t di = regs.di;
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di), "=@ccc"(carry)
                 :
                 : "memory");
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    regs.si = si;
    regs.di = di;
    regs.carry = carry;
}
