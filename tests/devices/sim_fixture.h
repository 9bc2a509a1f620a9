// Shared helpers of the simulated-PC tests: mode specs, BIOS calls, COM1 set-up.
#ifndef TESTS_DEVICES_SIM_FIXTURE_H
#define TESTS_DEVICES_SIM_FIXTURE_H

#include <stdint.h>

#include "platform/pc.h"
#include "platform/pc_hardware.h"
#include "platform/sim/sim.h"

// Gives the tests short calls in place of register sequences: a description of an 8-bit
// packed-pixel video mode, a BIOS call that returns the registers as the call left them, and a
// COM1 opened with a chosen divisor, word format, FIFO and modem setting.
inline SimModeSpec packedMode(uint16_t number, uint16_t width, uint16_t height,
                              uint16_t granularityKb = 64, uint16_t bytesPerLine = 0) {
    SimModeSpec modeSpec{};
    modeSpec.number = number;
    modeSpec.xResolution = width;
    modeSpec.yResolution = height;
    modeSpec.bitsPerPixel = 8;
    modeSpec.memoryModel = MEMORY_MODEL_PACKED_PIXEL;
    modeSpec.numberOfPlanes = 1;
    modeSpec.modeAttributes = MODE_ATTR_SUPPORTED;
    modeSpec.bytesPerScanLine = bytesPerLine;
    modeSpec.winGranularityKb = granularityKb;
    return modeSpec;
}

inline VideoBiosRegs biosCall(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
                              void *esdi = nullptr) {
    VideoBiosRegs regs{ax, bx, cx, dx, esdi};
    videoBiosCall(regs);
    return regs;
}

const uint16_t Com1 = 0x3F8;

// COM1 as patrev opens it: 8N1, divisor 12 (9600 baud), DTR and RTS, FIFOs at trigger 14.
inline void openCom1(uint8_t mcr = MCR_DTR | MCR_RTS, uint8_t fcr = 0xC7, uint16_t divisor = 12,
                     uint8_t lcr = 0x03) {
    // With DLAB set, offsets 0 and 1 reach the divisor latch: 12 goes in as DLL 12 and DLM 0. The
    // later LCR write clears DLAB; without it, reads of RBR would return DLL.
    portOut(Com1 + UART_LCR, LCR_DLAB | lcr);
    portOut(Com1 + UART_DLL, static_cast<uint8_t>(divisor & 0xFF));
    portOut(Com1 + UART_DLM, static_cast<uint8_t>(divisor >> 8));
    portOut(Com1 + UART_LCR, lcr);
    portOut(Com1 + UART_MCR, mcr);
    portOut(Com1 + UART_FCR, fcr);
}

#endif
