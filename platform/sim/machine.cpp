// The simulated PC: platform/pc.h over the device models, with a virtual clock.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>

#include "platform/devices/keyboard_queue.h"
#include "platform/devices/pic8259.h"
#include "platform/devices/picture_hash.h"
#include "platform/devices/printer_port.h"
#include "platform/devices/uart16550.h"
#include "platform/devices/vbe_bios.h"
#include "platform/pc.h"
#include "platform/pc_hardware.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace {

const uint64_t NsPerMs = 1000000;
const size_t PortLogReserve = 1u << 16;
const uint16_t BdaLptPorts = 0x08;  // three words: LPT1..LPT3 base
const uint16_t ComPorts = 4;
const uint16_t UartRegisterCount = 8;
const uint64_t NsPerTenBits = 10000000000ull;  // ten bit times at 1 baud
const uint16_t BiosHandlerSegment = 0xF000;
const uint16_t BiosHandlerOffset = 0xE000;        // + 4 x the interrupt number
const FarVector ProgramEntryVector = 0x10000200;  // where interruptEntryFor's entry lives
// The timer's tick: 1193182 Hz / 65536, about 54.9 ms.
const uint64_t TimerHz = 1193182;
const uint64_t TimerTickScale = 65536ull * 1000000000ull;
// Percent by which the UART's speed may differ from the line's and still sample it right.
const uint16_t SpeedTolerance = 5;

struct ComPort {
    bool present = false;
    uint16_t base = 0;
    uint8_t irq = 0;
    Uart16550 uart;
    // What the rest of the machine last derived from this UART (updateNextEvent): a register
    // access that leaves all three as they were changes nothing outside the UART.
    bool derivedLine = false;
    uint64_t derivedNextEvent = UART_NO_EVENT;
};

// The sender on COM1's line: characters back to back at the line speed; a run of them keeps
// its start so that the k-th end time is computed afresh, without accumulated rounding.
struct SimReplayByte {
    uint32_t loads;
    uint32_t point;  // COM1's LSR or RBR read of the frame that reads it; 0: from its start
    uint8_t byte;
};

struct SimReplayOverrun {
    uint32_t loads;
    uint32_t point;
    uint32_t lost;
};

struct LineSender {
    std::string queue;
    std::string lostOnTheWay;  // beside queue: 1 where that character never reaches the UART
    size_t position = 0;
    bool busy = false;
    uint8_t current = 0;
    bool currentLost = false;
    uint64_t runStartNs = 0;
    uint64_t runCharacters = 0;
    uint64_t charEndNs = 0;
};

struct SimMachine {
    SimConfig config;
    uint64_t now = 0;
    VbeBios vbe;
    KeyboardQueue keyboard;
    PrinterPort printer;
    uint32_t paletteLoads = 0;
    uint64_t outOfFrameWrites = 0;
    uint64_t videoBytes = 0;
    std::vector<SimTraceEntry> trace;
    std::vector<SimPortAccess> portLog;
    std::vector<SimBiosCall> biosLog;
    std::vector<std::pair<uint32_t, std::function<void()>>> loadActions;
    std::unordered_map<void *, size_t> blocks;
    int64_t allocatedBytes = 0;
    ComPort com[ComPorts];
    PicPair pics;
    LineSender line;
    uint32_t bytesLost = 0;
    std::string serialSent;
    FarVector vectors[256] = {};
    InterruptHandler entryHandler = nullptr;
    bool inHandler = false;
    uint64_t nextEventNs = 0;  // earliest event or the time limit: advance's fast-path bound
    std::function<void(const SimTraceEntry &)> traceObserver;
    std::function<void(SimInputKind, uint32_t, uint32_t, uint8_t)> inputObserver;
    std::deque<SimReplayByte> replaySerial;  // in order
    std::deque<SimReplayOverrun> replayOverruns;
    std::vector<SimDroppedLine> droppedLines;
    uint32_t lostAtLastDrop = 0;
    uint32_t receiveReads = 0;  // COM1 reads of LSR or RBR since the last palette load
    bool imageChanged = true;   // since the last palette load: a mode set, a write in the frame
    uint64_t limitNs = 0;       // the guard's time: maxSimulatedNs, or a stall since a load
};

SimMachine machine;

void releaseAllBlocks() {
    for (auto &block : machine.blocks) {
        std::free(block.first);
    }
    machine.blocks.clear();
    machine.allocatedBytes = 0;
}

// Frees what a run that ended by exitProgram left allocated, so leak checks see a clean exit.
struct BlockReaper {
    ~BlockReaper() { releaseAllBlocks(); }
} blockReaper;

[[noreturn]] void hang(const std::string &why) {
    throw SimHang{why};
}

// The guard moves with the work: a run hangs when no palette load completes for stallNs.
void updateLimit() {
    const SimConfig &config = machine.config;
    uint64_t limit = config.maxSimulatedNs;
    if (config.stallNs > 0 && machine.now + config.stallNs > machine.now &&
        machine.now + config.stallNs < limit) {
        limit = machine.now + config.stallNs;
    }
    machine.limitNs = limit;
}

uint64_t earliestEvent() {
    uint64_t earliest = machine.line.busy ? machine.line.charEndNs : UART_NO_EVENT;
    for (const ComPort &com : machine.com) {
        if (com.present) {
            const uint64_t next = uartNextEventNs(com.uart);
            earliest = next < earliest ? next : earliest;
        }
    }
    return earliest;
}

// The UART's interrupt request as the card puts it on the bus: OUT2 gates it.
bool busLine(const ComPort &com) {
    return uartInterruptLine(com.uart) && (uartModemOutputs(com.uart) & MCR_OUT2) != 0;
}

void updateNextEvent() {
    for (ComPort &com : machine.com) {
        if (com.present) {
            com.derivedLine = busLine(com);
            com.derivedNextEvent = uartNextEventNs(com.uart);
        }
    }
    const uint64_t limit = machine.limitNs + 1;
    const uint64_t earliest = earliestEvent();
    machine.nextEventNs = earliest < limit ? earliest : limit;
}

void collectSent() {
    for (uint16_t n = 0; n < ComPorts; ++n) {
        ComPort &com = machine.com[n];
        uint8_t byte = 0;
        while (com.present && uartTakeTransmitted(com.uart, byte)) {
            if (n == 0) {
                machine.serialSent.push_back(static_cast<char>(byte));
            }
        }
    }
}

void updatePicLines() {
    bool irq3 = false;
    bool irq4 = false;
    for (const ComPort &com : machine.com) {
        if (!com.present) {
            continue;
        }
        (com.irq == 3 ? irq3 : irq4) |= busLine(com);
    }
    picSetLine(machine.pics, 3, irq3);
    picSetLine(machine.pics, 4, irq4);
}

bool isBiosHandler(FarVector vector) {
    const uint16_t segment = static_cast<uint16_t>(vector >> 16);
    const uint16_t offset = static_cast<uint16_t>(vector & 0xFFFF);
    return segment == BiosHandlerSegment && offset >= BiosHandlerOffset &&
           offset < BiosHandlerOffset + 4 * 256 && (offset - BiosHandlerOffset) % 4 == 0;
}

void runHandler(uint8_t number) {
    const FarVector vector = machine.vectors[number];
    machine.inHandler = true;
    if (vector == ProgramEntryVector && machine.entryHandler != nullptr) {
        machine.entryHandler();
    } else if (isBiosHandler(vector)) {
        // The BIOS's own handler for a hardware interrupt only ends it.
        const bool slave =
            number >= machine.pics.slave.vectorBase && number < machine.pics.slave.vectorBase + 8;
        if (slave) {
            portOut(PIC_SLAVE_COMMAND, PIC_EOI);
        }
        portOut(PIC_MASTER_COMMAND, PIC_EOI);
    } else {
        machine.inHandler = false;
        throw SimFault{"interrupt " + std::to_string(number) + " jumps to a vector with no code"};
    }
    machine.inHandler = false;
}

void deliverInterrupts() {
    // The CPU's IF is clear inside a handler: no nesting.
    while (!machine.inHandler && picInterruptPending(machine.pics)) {
        runHandler(picAcknowledge(machine.pics));
        updatePicLines();
    }
}

bool speedMatches(const Uart16550 &uart) {
    const uint64_t divisor = uartDivisor(uart) == 0 ? 65536u : uartDivisor(uart);
    const uint64_t baudTimesDivisor = static_cast<uint64_t>(machine.config.lineBaud) * divisor;
    const uint64_t difference = baudTimesDivisor > UART_CLOCK_DIVIDEND
                                    ? baudTimesDivisor - UART_CLOCK_DIVIDEND
                                    : UART_CLOCK_DIVIDEND - baudTimesDivisor;
    return difference * 100 <= SpeedTolerance * baudTimesDivisor;
}

void lineCharacterArrives(uint64_t at) {
    LineSender &line = machine.line;
    line.busy = false;
    ComPort &com1 = machine.com[0];
    if (!com1.present) {
        return;
    }
    // The line sends 8 data bits, no parity, 1 stop bit. A receiver set otherwise
    // takes what it samples and reports a framing error.
    if (line.currentLost) {
        uartLineLost(com1.uart, 1);
        ++machine.bytesLost;
        return;
    }
    uint8_t byte = line.current;
    uint8_t errors = 0;
    const uint8_t lcr = com1.uart.lcr;
    if (!speedMatches(com1.uart)) {
        byte = 0;
        errors = LSR_FRAMING_ERROR;
    } else if ((lcr & LCR_WORD_LENGTH_MASK) != LCR_WORD_LENGTH_MASK ||
               (lcr & LCR_PARITY_ENABLE) != 0) {
        const uint8_t dataBits = static_cast<uint8_t>(5 + (lcr & LCR_WORD_LENGTH_MASK));
        byte = static_cast<uint8_t>(byte & ((1u << dataBits) - 1));
        errors = LSR_FRAMING_ERROR;
    }
    if (uartReceiveByte(com1.uart, byte, errors, at) == UartOverrun) {
        ++machine.bytesLost;
    }
}

bool senderMayStart() {
    if (!machine.config.senderHonoursRts) {
        return true;
    }
    const ComPort &com1 = machine.com[0];
    return com1.present && (uartModemOutputs(com1.uart) & MCR_RTS) != 0;
}

void lineTryStart(uint64_t at) {
    LineSender &line = machine.line;
    if (line.busy || line.position >= line.queue.size() || !senderMayStart()) {
        return;
    }
    const bool backToBack = line.runCharacters > 0 && at == line.charEndNs;
    if (!backToBack) {
        line.runStartNs = at;
        line.runCharacters = 0;
    }
    line.currentLost = line.lostOnTheWay[line.position] != 0;
    line.current = static_cast<uint8_t>(line.queue[line.position++]);
    if (line.position == line.queue.size()) {
        line.queue.clear();
        line.lostOnTheWay.clear();
        line.position = 0;
    }
    ++line.runCharacters;
    line.charEndNs = line.runStartNs + line.runCharacters * NsPerTenBits / machine.config.lineBaud;
    line.busy = true;
}

// Everything due at time t, in a fixed order: the line's character, then the UARTs.
void processEventsAt(uint64_t t) {
    if (machine.line.busy && machine.line.charEndNs <= t) {
        const uint64_t at = machine.line.charEndNs;
        lineCharacterArrives(at);
        lineTryStart(at);
    }
    for (ComPort &com : machine.com) {
        if (com.present) {
            uartAdvance(com.uart, t);
        }
    }
    collectSent();
    updatePicLines();
}

void advanceSlow(uint64_t target) {
    if (target > machine.limitNs) {
        const bool stalled = machine.limitNs < machine.config.maxSimulatedNs;
        machine.now = machine.limitNs;
        const double seconds =
            static_cast<double>(stalled ? machine.config.stallNs : machine.config.maxSimulatedNs) /
            1e9;
        char text[160];
        snprintf(text, sizeof text,
                 stalled ? "no frame for %.0f s of simulated time"
                         : "%.0f s of simulated time, the most this session may take",
                 seconds);
        hang(text);
    }
    for (;;) {
        const uint64_t next = earliestEvent();
        if (next > target) {
            break;
        }
        if (next > machine.now) {
            machine.now = next;
        }
        processEventsAt(machine.now);
        deliverInterrupts();
    }
    if (machine.now < target) {
        machine.now = target;
    }
    updateNextEvent();
}

void advance(uint64_t ns) {
    const uint64_t target = machine.now + ns;
    if (target < machine.nextEventNs) {
        machine.now = target;
        return;
    }
    advanceSlow(target);
}

void advanceTo(uint64_t target) {
    if (target > machine.now) {
        advance(target - machine.now);
    }
}

// After any access that may change a device: their outputs, the next event, interrupts.
void devicesChanged() {
    collectSent();
    updatePicLines();
    updateNextEvent();
}

ComPort *comAt(uint16_t port, uint16_t &reg) {
    for (ComPort &com : machine.com) {
        if (com.present && port >= com.base && port < com.base + UartRegisterCount) {
            reg = static_cast<uint16_t>(port - com.base);
            return &com;
        }
    }
    return nullptr;
}

// Whether an access to this UART changed what the machine derives from it: its bus line, its
// next event or bytes finished on the line. Most polls of an idle line change none of them.
bool uartChangedOutside(const ComPort &com) {
    return !com.uart.sent.empty() || busLine(com) != com.derivedLine ||
           uartNextEventNs(com.uart) != com.derivedNextEvent;
}

bool isPicPort(uint16_t port) {
    return port == PIC_MASTER_COMMAND || port == PIC_MASTER_IMR || port == PIC_SLAVE_COMMAND ||
           port == PIC_SLAVE_IMR;
}

uint64_t retraceTime(uint64_t k) {
    return static_cast<uint64_t>(static_cast<long double>(k) * 1e9L /
                                 static_cast<long double>(machine.config.refreshHz));
}

uint64_t nextRetraceAfter(uint64_t t) {
    const long double hz = machine.config.refreshHz;
    uint64_t k = static_cast<uint64_t>(static_cast<long double>(t) * hz / 1e9L) + 1;
    while (retraceTime(k) <= t) {
        ++k;
    }
    while (k > 1 && retraceTime(k - 1) > t) {
        --k;
    }
    return retraceTime(k);
}

void runLoadActions() {
    // Actions may add actions; take the due ones out first, in the order given.
    std::vector<std::function<void()>> due;
    auto &actions = machine.loadActions;
    for (auto it = actions.begin(); it != actions.end();) {
        if (it->first <= machine.paletteLoads) {
            due.push_back(std::move(it->second));
            it = actions.erase(it);
        } else {
            ++it;
        }
    }
    for (auto &action : due) {
        action();
    }
}

void tracePrinterWrite(void *, uint8_t value) {
    SimTraceEntry entry{};
    entry.kind = SimTraceEntry::TriggerWrite;
    entry.frame = machine.paletteLoads;
    entry.timeNs = machine.now;
    entry.value = value;
    if (machine.config.keepTrace) {
        machine.trace.push_back(entry);
    }
    if (machine.traceObserver) {
        machine.traceObserver(entry);
    }
}

void tracePaletteLoad() {
    SimTraceEntry entry{};
    entry.kind = SimTraceEntry::PaletteLoad;
    entry.frame = machine.paletteLoads;
    entry.timeNs = machine.now;
    for (int i = 0; i < 5; ++i) {
        for (int c = 0; c < 3; ++c) {
            entry.dac[3 * i + c] = machine.vbe.dac[i][c];
        }
    }
    entry.drew = machine.imageChanged;
    machine.imageChanged = false;
    if (machine.config.keepTrace) {
        machine.trace.push_back(entry);
    }
    if (machine.traceObserver) {
        machine.traceObserver(entry);
    }
}

// The replayed line: the bytes due by now go into COM1's receiver as it has room, at the moment
// the program looks, so that none is lost to an overrun and none comes before its read. A byte
// read at RBR read k of its frame is there from the read before it on (the LSR read that shows
// it), so that every LSR read shows what it showed in the recorded run.
void replaySerialInto(ComPort &com, uint16_t reg) {
    Uart16550 &uart = com.uart;
    const uint8_t capacity = uart.fifoEnabled ? UART_RECEIVE_FIFO_SIZE : 1;
    const uint64_t reach = machine.receiveReads + (reg == UART_LSR ? 1u : 0u);
    auto &pending = machine.replaySerial;
    while (!pending.empty() && uart.receiveCount < capacity) {
        const SimReplayByte &next = pending.front();
        const bool due = next.loads < machine.paletteLoads ||
                         (next.loads == machine.paletteLoads && next.point <= reach);
        if (!due || uartReceiveByte(uart, next.byte, 0, machine.now) != UartReceived) {
            return;
        }
        pending.pop_front();
    }
}

// A recorded overrun shows at the LSR read that showed it in the session.
void replayOverrunsInto(ComPort &com) {
    auto &pending = machine.replayOverruns;
    while (!pending.empty()) {
        const SimReplayOverrun &next = pending.front();
        const bool due = next.loads < machine.paletteLoads ||
                         (next.loads == machine.paletteLoads && next.point <= machine.receiveReads);
        if (!due) {
            return;
        }
        uartLineLost(com.uart, next.lost == 0 ? 1 : next.lost);
        machine.bytesLost += next.lost;
        pending.pop_front();
    }
}

// A line status read would find nothing received, no error, nothing being sent and nothing
// due: it changes nothing in the UART or outside it.
bool lineStatusQuiet(const ComPort &com) {
    // the fields themselves, not the model's calls: this runs for every poll of a draw
    const Uart16550 &uart = com.uart;
    if (uart.receiveCount != 0 || uart.lineErrors != 0 || uart.transmitCount != 0 ||
        uart.shifting || !uart.sent.empty() || com.derivedNextEvent != UART_NO_EVENT ||
        !machine.replaySerial.empty() || !machine.replayOverruns.empty()) {
        return false;
    }
    // with every interrupt off (polled reception) the line is low whatever else holds
    const bool line = uart.ier != 0 && busLine(com);
    return line == com.derivedLine;
}

bool readsReceivedData(const ComPort &com, uint16_t reg) {
    return reg == UART_RBR && (com.uart.lcr & LCR_DLAB) == 0 && com.uart.receiveCount > 0;
}

VbeBiosSettings vbeSettingsFrom(const SimConfig &config) {
    VbeBiosSettings settings;
    settings.present = config.vbePresent;
    settings.windowBPresent = config.windowBPresent;
    settings.refuseModeSet = config.refuseModeSet;
    settings.refusePaletteLoad = config.refusePaletteLoad;
    settings.textModeAtStart = config.textModeAtStart;
    for (const SimModeSpec &modeSpec : config.modes) {
        settings.modes.push_back(VbeBiosMode{
            modeSpec.number, modeSpec.xResolution, modeSpec.yResolution, modeSpec.bitsPerPixel,
            modeSpec.memoryModel, modeSpec.numberOfPlanes, modeSpec.modeAttributes,
            modeSpec.bytesPerScanLine, modeSpec.winGranularityKb});
    }
    return settings;
}

void logPort(bool write, uint16_t port, uint8_t value) {
    if (machine.config.logPorts) {
        machine.portLog.push_back(SimPortAccess{write, port, value, machine.videoBytes});
    }
}

}  // namespace

// Control ----------------------------------------------------------------------------------

std::vector<SimModeSpec> simDefaultModes() {
    const uint16_t supported =
        MODE_ATTR_SUPPORTED | MODE_ATTR_OPTIONAL_INFO | MODE_ATTR_COLOUR | MODE_ATTR_GRAPHICS;
    const uint16_t unsupported = supported & ~MODE_ATTR_SUPPORTED;
    const uint8_t packed = MEMORY_MODEL_PACKED_PIXEL;
    const uint8_t direct = MEMORY_MODEL_DIRECT_COLOUR;
    return {
        {0x102, 800, 600, 4, MEMORY_MODEL_PLANAR, 4, supported, 0, 64},
        {0x110, 640, 480, 15, direct, 1, supported, 0, 64},
        {0x111, 640, 480, 16, direct, 1, supported, 0, 64},
        {0x112, 640, 480, 32, direct, 1, supported, 0, 64},
        {0x130, 640, 480, 8, packed, 1, unsupported, 0, 64},
        {0x100, 640, 400, 8, packed, 1, supported, 0, 64},
        {0x101, 640, 480, 8, packed, 1, supported, 0, 64},
        {0x113, 800, 600, 15, direct, 1, supported, 0, 64},
        {0x103, 800, 600, 8, packed, 1, supported, 0, 64},
        {0x104, 1024, 768, 4, MEMORY_MODEL_PLANAR, 4, supported, 0, 64},
        {0x117, 1024, 768, 16, direct, 1, supported, 0, 64},
        {0x105, 1024, 768, 8, packed, 1, supported, 0, 64},
        {0x162, 1152, 864, 8, packed, 1, supported, 0, 64},
        {0x107, 1280, 1024, 8, packed, 1, supported, 0, 64},
        {0x120, 1600, 1200, 8, packed, 1, supported, 0, 64},
    };
}

void simReset(const SimConfig &config) {
    releaseAllBlocks();
    machine.config = config;
    machine.now = 0;
    vbeBiosReset(machine.vbe, vbeSettingsFrom(config));
    keyboardReset(machine.keyboard);
    printerPortReset(machine.printer, tracePrinterWrite, nullptr);
    machine.paletteLoads = 0;
    machine.outOfFrameWrites = 0;
    machine.videoBytes = 0;
    machine.trace.clear();
    machine.portLog.clear();
    if (config.logPorts) {
        machine.portLog.reserve(PortLogReserve);
    }
    machine.biosLog.clear();
    machine.loadActions.clear();
    picReset(machine.pics);
    for (uint16_t n = 0; n < ComPorts; ++n) {
        ComPort &com = machine.com[n];
        com = ComPort{};
        com.base = config.comTable[n];
        com.present = com.base != 0;
        // COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3, whatever their addresses.
        com.irq = (com.base == 0x2F8 || com.base == 0x2E8) ? 3 : 4;
        uartReset(com.uart, config.uartHasFifo);
    }
    // Something ready is connected to COM1: CTS, DSR and DCD are up from the start.
    uartSetModemInputs(machine.com[0].uart, MSR_CTS | MSR_DSR | MSR_DCD);
    machine.com[0].uart.modemDeltas = 0;
    machine.line = LineSender{};
    machine.bytesLost = 0;
    machine.serialSent.clear();
    for (uint16_t n = 0; n < 256; ++n) {
        machine.vectors[n] = (static_cast<FarVector>(BiosHandlerSegment) << 16) |
                             static_cast<uint16_t>(BiosHandlerOffset + 4 * n);
    }
    machine.entryHandler = nullptr;
    machine.inHandler = false;
    machine.traceObserver = nullptr;
    machine.inputObserver = nullptr;
    machine.replaySerial.clear();
    machine.replayOverruns.clear();
    machine.droppedLines.clear();
    machine.lostAtLastDrop = 0;
    machine.receiveReads = 0;
    machine.imageChanged = true;
    updateLimit();
    updateNextEvent();
    simConsoleReset(config.echoConsole);
}

void simAtLoads(uint32_t loads, std::function<void()> action) {
    if (loads <= machine.paletteLoads) {
        action();
        return;
    }
    machine.loadActions.emplace_back(loads, std::move(action));
}

void simPressKey(uint8_t ascii) {
    keyboardPushKey(machine.keyboard, keyboardKeyWordFor(ascii));
}

void simPressExtendedKey(uint8_t scanCode) {
    keyboardPushKey(machine.keyboard, static_cast<uint16_t>(scanCode << 8));
}

const std::vector<SimTraceEntry> &simTrace() {
    return machine.trace;
}
uint64_t simVideoBytesWritten() {
    return machine.videoBytes;
}

const std::vector<SimPortAccess> &simPortLog() {
    return machine.portLog;
}
const std::vector<SimBiosCall> &simBiosLog() {
    return machine.biosLog;
}
uint64_t simNowNs() {
    return machine.now;
}
void simTriggerRest() {
    machine.printer.data = 0;
}

uint8_t simTriggerLine() {
    return machine.printer.data;
}

uint32_t simPaletteLoads() {
    return machine.paletteLoads;
}
uint16_t simCurrentMode() {
    return machine.vbe.currentMode;
}
uint16_t simFrameWidth() {
    return machine.vbe.frameWidth;
}
uint16_t simFrameHeight() {
    return machine.vbe.frameHeight;
}
std::vector<uint8_t> simFrameIndices() {
    return vbeBiosFrameIndices(machine.vbe);
}
std::vector<uint8_t> simFrameRgb() {
    return vbeBiosFrameRgb(machine.vbe);
}
uint64_t simOutOfFrameWrites() {
    return machine.outOfFrameWrites;
}
uint32_t simBlocksOutstanding() {
    return static_cast<uint32_t>(machine.blocks.size());
}

void simDacEntry(uint8_t index, uint8_t rgb[3]) {
    for (int c = 0; c < 3; ++c) {
        rgb[c] = machine.vbe.dac[index][c];
    }
}

// The PC seam ------------------------------------------------------------------------------

void videoBiosCall(VideoBiosRegs &regs) {
    if (machine.config.keepTrace) {
        machine.biosLog.push_back(SimBiosCall{regs.ax, regs.bx, regs.cx, regs.dx});
    }
    const bool standardModeSet = (regs.ax >> 8) == VIDEO_SET_STANDARD_MODE;
    const uint16_t function = regs.ax;
    advance(machine.config.biosCallNs);
    const bool atRetrace = machine.config.vbePresent && regs.ax == VBE_PALETTE_DATA &&
                           (regs.bx & 0xFF) == VBE_PALETTE_SET_RETRACE;
    if (atRetrace) {
        advanceTo(nextRetraceAfter(machine.now));
    }
    VbeBiosRegisters bios{regs.ax, regs.bx, regs.cx, regs.dx};
    vbeBiosCall(machine.vbe, bios, static_cast<uint8_t *>(regs.esdi));
    regs.ax = bios.ax;
    regs.bx = bios.bx;
    regs.cx = bios.cx;
    regs.dx = bios.dx;
    if ((function == VBE_SET_MODE && bios.ax == VBE_SUCCESS) || standardModeSet) {
        machine.imageChanged = true;
    }
    if (atRetrace) {
        ++machine.paletteLoads;
        machine.receiveReads = 0;
        updateLimit();
        updateNextEvent();
        tracePaletteLoad();
        runLoadActions();
    }
}

uint16_t readFarWord(uint16_t segment, uint16_t offset) {
    advance(machine.config.otherCallNs);
    if (segment == BIOS_DATA_SEGMENT) {
        return readBiosDataWord(offset);
    }
    return vbeBiosReadFarWord(machine.vbe, segment, offset);
}

void writeVideoByte(uint16_t offset, uint8_t value) {
    if (!vbeBiosWriteWindow(machine.vbe, offset, value)) {
        ++machine.outOfFrameWrites;
    } else {
        machine.imageChanged = true;
    }
    ++machine.videoBytes;
    advance(machine.config.pixelWriteNs);
}

void writeVideoRun(uint16_t offset, uint16_t count, uint8_t first, uint8_t second) {
    const uint32_t outside = vbeBiosWriteWindowRun(machine.vbe, offset, count, first, second);
    machine.outOfFrameWrites += outside;
    machine.imageChanged = machine.imageChanged || outside < count;
    machine.videoBytes += count;
    // every byte still costs its write: the clock reaches the same time as byte by byte
    advance(static_cast<uint64_t>(count) * machine.config.pixelWriteNs);
}

uint8_t portIn(uint16_t port) {
    uint8_t value = 0xFF;
    uint16_t reg = 0;
    bool device = true;
    if (ComPort *com = comAt(port, reg)) {
        const bool com1 = com == &machine.com[0];
        const bool receiving = com1 && (reg == UART_LSR || reg == UART_RBR);
        const bool quietRead = (reg == UART_LSR && com1) || reg == UART_MCR;
        if (quietRead && lineStatusQuiet(*com)) {
            // the draw's poll on an idle line: what the model would answer, without it
            if (reg == UART_LSR) {
                ++machine.receiveReads;
                value = LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY;
            } else {
                value = com->uart.mcr;
            }
            logPort(false, port, value);
            advance(machine.config.portAccessNs);
            return value;
        }
        if (receiving) {
            ++machine.receiveReads;
            replaySerialInto(*com, reg);
            if (reg == UART_LSR) {
                replayOverrunsInto(*com);
            }
        }
        const bool received = com1 && readsReceivedData(*com, reg);
        value = uartRead(com->uart, reg, machine.now);
        if (received && machine.inputObserver) {
            machine.inputObserver(SimSerialRead, machine.paletteLoads, machine.receiveReads, value);
        }
        if (com1 && reg == UART_LSR && (com->uart.lcr & LCR_DLAB) == 0 &&
            (value & LSR_OVERRUN) != 0 && machine.inputObserver) {
            machine.inputObserver(SimOverrunRead, machine.paletteLoads, machine.receiveReads, 0);
        }
        // LCR, MCR and SCR reads have no side effect: before the UART's next event they
        // change nothing (a poll's read of MCR)
        const bool plain = reg == UART_LCR || reg == UART_MCR || reg == UART_SCR;
        device = !(plain && machine.now < com->derivedNextEvent) && uartChangedOutside(*com);
    } else if (isPicPort(port)) {
        value = picRead(machine.pics, port);
    } else if (port == LPT1_DATA) {
        value = printerPortRead(machine.printer);
        device = false;
    } else {
        device = false;
    }
    logPort(false, port, value);
    if (device) {
        devicesChanged();
    }
    advance(machine.config.portAccessNs);
    if (device) {
        deliverInterrupts();
    }
    return value;
}

void portOut(uint16_t port, uint8_t value) {
    uint16_t reg = 0;
    bool device = true;
    if (ComPort *com = comAt(port, reg)) {
        if (reg == UART_MCR && com->uart.mcr == (value & 0x1F) && lineStatusQuiet(*com)) {
            // the poll's rewrite of DTR and RTS as they are: nothing changes
            logPort(true, port, value);
            advance(machine.config.portAccessNs);
            return;
        }
        uartWrite(com->uart, reg, value, machine.now);
        const bool lineWasBusy = machine.line.busy;
        if (com == &machine.com[0]) {
            lineTryStart(machine.now);  // RTS may have come up
        }
        device = machine.line.busy != lineWasBusy || uartChangedOutside(*com);
    } else if (isPicPort(port)) {
        picWrite(machine.pics, port, value);
    } else {
        device = false;
        if (port == LPT1_DATA) {
            printerPortWrite(machine.printer, value);
        }
    }
    logPort(true, port, value);
    if (device) {
        devicesChanged();
    }
    advance(machine.config.portAccessNs);
    if (device) {
        deliverInterrupts();
    }
}

uint16_t readBiosDataWord(uint16_t offset) {
    if (offset < 8 && (offset & 1) == 0) {
        return machine.config.comTable[offset / 2];
    }
    if (offset == BdaLptPorts) {
        return LPT1_DATA;
    }
    return 0;
}

int32_t millisecondsSinceStart() {
    advance(machine.config.otherCallNs);
    return static_cast<int32_t>(machine.now / NsPerMs);
}

void waitForInterrupt() {
    advance(machine.config.otherCallNs);
    const uint64_t next = earliestEvent();
    if (next != UART_NO_EVENT) {
        advanceTo(next);
        return;
    }
    // Nothing scheduled: a halted PC still wakes at the timer's next tick. A wait that nothing
    // can end goes on until the guard ends it.
    typedef unsigned __int128 Wide;
    const Wide tick = static_cast<Wide>(machine.now) * TimerHz / TimerTickScale + 1;
    advanceTo(static_cast<uint64_t>((tick * TimerTickScale + TimerHz - 1) / TimerHz));
}

void *allocateZeroed(uint16_t count, uint16_t size) {
    advance(machine.config.otherCallNs);
    const size_t bytes = static_cast<size_t>(count) * size;
    if (machine.config.allocationLimitBytes >= 0 &&
        machine.allocatedBytes + static_cast<int64_t>(bytes) >
            machine.config.allocationLimitBytes) {
        return nullptr;
    }
    void *block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (block == nullptr) {
        return nullptr;
    }
    machine.blocks[block] = bytes;
    machine.allocatedBytes += static_cast<int64_t>(bytes);
    return block;
}

void releaseBlock(void *block) {
    advance(machine.config.otherCallNs);
    if (block == nullptr) {
        return;
    }
    auto it = machine.blocks.find(block);
    if (it == machine.blocks.end()) {
        throw SimFault{"releaseBlock: not a block that allocateZeroed gave"};
    }
    machine.allocatedBytes -= static_cast<int64_t>(it->second);
    machine.blocks.erase(it);
    std::free(block);
}

bool keyAvailable() {
    advance(machine.config.otherCallNs);
    return keyboardByteAvailable(machine.keyboard);
}

uint8_t readKey() {
    advance(machine.config.otherCallNs);
    if (!keyboardByteAvailable(machine.keyboard)) {
        hang("readKey: no key comes");
    }
    const uint8_t byte = static_cast<uint8_t>(keyboardReadByte(machine.keyboard));
    if (machine.inputObserver) {
        machine.inputObserver(SimKeyRead, machine.paletteLoads, 0, byte);
    }
    return byte;
}

FarVector getInterruptVector(uint8_t number) {
    advance(machine.config.otherCallNs);
    return machine.vectors[number];
}

void setInterruptVector(uint8_t number, FarVector vector) {
    machine.vectors[number] = vector;
    advance(machine.config.otherCallNs);
}

FarVector interruptEntryFor(InterruptHandler handler) {
    machine.entryHandler = handler;
    return ProgramEntryVector;
}

double squareRoot(double value) {
    advance(machine.config.otherCallNs);
    return std::sqrt(value);
}

double arcSine(double value) {
    advance(machine.config.otherCallNs);
    return std::asin(value);
}

// COM line ---------------------------------------------------------------------------------

void simSendSerial(const std::string &bytes) {
    simSendSerialLosing(bytes, std::vector<bool>());
}

void simSendSerialLosing(const std::string &bytes, const std::vector<bool> &lost) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        machine.line.lostOnTheWay.push_back(i < lost.size() && lost[i] ? 1 : 0);
    }
    machine.line.queue += bytes;
    lineTryStart(machine.now);
    updateNextEvent();
}

uint8_t simModemControl(uint16_t comNumber) {
    if (comNumber < 1 || comNumber > ComPorts || !machine.com[comNumber - 1].present) {
        return 0;
    }
    return machine.com[comNumber - 1].uart.mcr;
}

void simReplaySerialByte(uint32_t loads, uint32_t point, uint8_t byte) {
    machine.replaySerial.push_back(SimReplayByte{loads, point, byte});
}

void simReplayOverrun(uint32_t loads, uint32_t point, uint32_t lost) {
    machine.replayOverruns.push_back(SimReplayOverrun{loads, point, lost});
}

void remoteLineDropped(const char *text, int16_t length) {
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    machine.droppedLines.push_back(SimDroppedLine{machine.paletteLoads, std::string(text, size),
                                                  machine.bytesLost - machine.lostAtLastDrop});
    machine.lostAtLastDrop = machine.bytesLost;
}

const std::vector<SimDroppedLine> &simDroppedLines() {
    return machine.droppedLines;
}

uint64_t simPictureHash() {
    return vbePictureHash(machine.vbe);
}

void simObserve(std::function<void(const SimTraceEntry &)> trace,
                std::function<void(SimInputKind, uint32_t, uint32_t, uint8_t)> input) {
    machine.traceObserver = std::move(trace);
    machine.inputObserver = std::move(input);
}

uint32_t simSerialBytesLost() {
    return machine.bytesLost;
}
const std::string &simSerialSent() {
    return machine.serialSent;
}
