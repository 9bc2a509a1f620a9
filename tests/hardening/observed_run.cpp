/*
 * Runs patrev on the simulated PC while its settings record sits in a global that test actions can
 * read during the run and checks can read after it. A test passes a SimConfig, often cheapMachine
 * with changes, to simReset and queues its actions; runObserved then starts observedPatrevMain
 * through simRunProgram. RingTakeCounter and ringConsistent look at the serial port's live ring
 * state, so they describe the moment of the call.
 */
#include "tests/hardening/observed_run.h"

#include "patrev/loop.h"
#include "patrev/palette.h"
#include "patrev/render.h"
#include "patrev/startup.h"
#include "platform/pc_hardware.h"
#include "serial/serial.h"
#include "vbe/vbe.h"

PatternSetup observedSetup;

int observedPatrevMain(int argc, char **argv) {
    // One test process runs the program many times, so module state and record are reset before
    // the arguments are parsed; a run would otherwise inherit settings from the one before.
    resetVbeState();
    resetSerialState();
    resetPaletteState();
    resetRenderState();
    resetLoopState();
    setDefaults(observedSetup);
    parseCommandLine(static_cast<int16_t>(argc), argv, observedSetup);
    runProgram(observedSetup);
}

int runObserved(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv{"patrev"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return simRunProgram(observedPatrevMain, argv);
}

std::vector<SimModeSpec> smallModes() {
    const uint16_t supported =
        MODE_ATTR_SUPPORTED | MODE_ATTR_OPTIONAL_INFO | MODE_ATTR_COLOUR | MODE_ATTR_GRAPHICS;
    return {
        {0x110, 640, 480, 15, MEMORY_MODEL_DIRECT_COLOUR, 1, supported, 0, 64},
        {0x141, 160, 120, 8, MEMORY_MODEL_PACKED_PIXEL, 1, supported, 0, 64},
        {0x140, 320, 200, 8, MEMORY_MODEL_PACKED_PIXEL, 1, supported, 0, 64},
        {0x101, 640, 480, 8, MEMORY_MODEL_PACKED_PIXEL, 1, supported, 0, 64},
    };
}

std::vector<ModelResolution> resolutionsOf(const std::vector<SimModeSpec> &modes) {
    std::vector<ModelResolution> resolutions;
    for (const SimModeSpec &mode : modes) {
        if (mode.bitsPerPixel == 8 && mode.memoryModel == MEMORY_MODEL_PACKED_PIXEL &&
            (mode.modeAttributes & MODE_ATTR_SUPPORTED) != 0) {
            resolutions.push_back(
                {static_cast<int16_t>(mode.xResolution), static_cast<int16_t>(mode.yResolution)});
        }
    }
    return resolutions;
}

SimConfig cheapMachine() {
    SimConfig config;
    config.modes = smallModes();
    config.pixelWriteNs = 10;
    config.logPorts = false;
    return config;
}

void RingTakeCounter::update() {
    if (serialPort.ringSize <= 0) {
        return;
    }
    const int32_t size = serialPort.ringSize;
    // The double modulo brings a wrapped difference back into 0 to size - 1: with size 1000,
    // lastTail 990 and tail 10, -980 becomes 20.
    taken += static_cast<uint64_t>(((serialPort.tail - lastTail) % size + size) % size);
    lastTail = serialPort.tail;
}

bool ringConsistent() {
    const SerialPort &port = serialPort;
    // Without a ring only a count of 0 is consistent, and returning here keeps the modulo below
    // from dividing by zero.
    if (port.ringSize <= 0) {
        return port.count == 0;
    }
    const bool inRange = port.head >= 0 && port.head < port.ringSize && port.tail >= 0 &&
                         port.tail < port.ringSize && port.count >= 0 &&
                         port.count <= port.ringSize;
    const int32_t span = ((port.head - port.tail) % port.ringSize + port.ringSize) % port.ringSize;
    // A full ring has head back at tail.
    return inRange && (span == port.count || (span == 0 && port.count == port.ringSize));
}
