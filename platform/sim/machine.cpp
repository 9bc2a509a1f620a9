// The simulated PC: platform/pc.h over the device models, with a virtual clock.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/devices/keyboard_queue.h"
#include "platform/devices/printer_port.h"
#include "platform/devices/vbe_bios.h"
#include "platform/pc.h"
#include "platform/pc_hardware.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace {

const uint64_t NsPerMs = 1000000;
const size_t PortLogReserve = 1u << 16;
const uint16_t BdaLptPorts = 0x08;  // three words: LPT1..LPT3 base

struct SimMachine {
    SimConfig config;
    uint64_t now = 0;
    VbeBios vbe;
    KeyboardQueue keyboard;
    PrinterPort printer;
    uint32_t paletteLoads = 0;
    uint64_t outOfFrameWrites = 0;
    std::vector<SimTraceEntry> trace;
    std::vector<SimPortAccess> portLog;
    std::vector<SimBiosCall> biosLog;
    std::vector<std::pair<uint32_t, std::function<void()>>> loadActions;
    std::unordered_map<void *, size_t> blocks;
    int64_t allocatedBytes = 0;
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

void hang(const char *why) {
    throw SimHang{why};
}

void advance(uint64_t ns) {
    const uint64_t target = machine.now + ns;
    if (target > machine.config.maxSimulatedNs) {
        machine.now = machine.config.maxSimulatedNs;
        hang("simulated time passed maxSimulatedNs");
    }
    machine.now = target;
}

void advanceTo(uint64_t target) {
    if (target > machine.now) {
        advance(target - machine.now);
    }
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
    machine.trace.push_back(entry);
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
    machine.trace.push_back(entry);
}

VbeBiosSettings vbeSettingsFrom(const SimConfig &config) {
    VbeBiosSettings settings;
    settings.present = config.vbePresent;
    settings.windowBPresent = config.windowBPresent;
    settings.refuseModeSet = config.refuseModeSet;
    settings.refusePaletteLoad = config.refusePaletteLoad;
    settings.textModeAtStart = config.textModeAtStart;
    for (const SimModeSpec &spec : config.modes) {
        settings.modes.push_back(VbeBiosMode{spec.number, spec.xResolution, spec.yResolution,
                                             spec.bitsPerPixel, spec.memoryModel,
                                             spec.numberOfPlanes, spec.modeAttributes,
                                             spec.bytesPerScanLine, spec.winGranularityKb});
    }
    return settings;
}

void logPort(bool write, uint16_t port, uint8_t value) {
    if (machine.config.logPorts) {
        machine.portLog.push_back(SimPortAccess{write, port, value});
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
    machine.trace.clear();
    machine.portLog.clear();
    if (config.logPorts) {
        machine.portLog.reserve(PortLogReserve);
    }
    machine.biosLog.clear();
    machine.loadActions.clear();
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
const std::vector<SimPortAccess> &simPortLog() {
    return machine.portLog;
}
const std::vector<SimBiosCall> &simBiosLog() {
    return machine.biosLog;
}
uint64_t simNowNs() {
    return machine.now;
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
    machine.biosLog.push_back(SimBiosCall{regs.ax, regs.bx, regs.cx, regs.dx});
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
    if (atRetrace) {
        ++machine.paletteLoads;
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
    }
    advance(machine.config.pixelWriteNs);
}

uint8_t portIn(uint16_t port) {
    uint8_t value = 0xFF;
    if (port == LPT1_DATA) {
        value = printerPortRead(machine.printer);
    }
    logPort(false, port, value);
    advance(machine.config.portAccessNs);
    return value;
}

void portOut(uint16_t port, uint8_t value) {
    if (port == LPT1_DATA) {
        printerPortWrite(machine.printer, value);
    }
    logPort(true, port, value);
    advance(machine.config.portAccessNs);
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
    hang("waitForInterrupt: nothing can ever happen");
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
    return static_cast<uint8_t>(keyboardReadByte(machine.keyboard));
}

FarVector getInterruptVector(uint8_t) {
    return 0;
}
void setInterruptVector(uint8_t, FarVector) {}
FarVector interruptEntryFor(InterruptHandler) {
    return 0;
}

double squareRoot(double value) {
    advance(machine.config.otherCallNs);
    return std::sqrt(value);
}

double arcSine(double value) {
    advance(machine.config.otherCallNs);
    return std::asin(value);
}

// COM line (first cut: no UART yet) --------------------------------------------------------

namespace {
std::string serialSent;
}
void simSendSerial(const std::string &) {}
uint8_t simModemControl(uint16_t) {
    return 0;
}
uint32_t simSerialBytesLost() {
    return 0;
}
const std::string &simSerialSent() {
    return serialSent;
}
