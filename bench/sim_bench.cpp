// The simulated PC under a full draw: byte writes into the video window, and the UART polls a
// driver makes while it draws, with and without a line delivering characters.
#include <benchmark/benchmark.h>

#include "platform/pc.h"
#include "platform/pc_hardware.h"
#include "platform/sim/sim.h"

namespace {

const uint16_t Com1 = 0x3F8;

void startIn1600x1200() {
    SimConfig config;
    config.logPorts = false;
    config.maxSimulatedNs = ~0ull >> 1;
    simReset(config);
    VideoBiosRegs regs{VBE_SET_MODE, 0x120, 0, 0, nullptr};
    videoBiosCall(regs);
}

// One 1600 x 1200 frame of pixels written bank by bank.
void BM_FullFrameOfVideoWrites(benchmark::State &state) {
    startIn1600x1200();
    const uint32_t pixels = 1600u * 1200u;
    for (auto _ : state) {
        for (uint32_t address = 0; address < pixels; ++address) {
            if ((address & 0xFFFF) == 0) {
                VideoBiosRegs regs{VBE_WINDOW_CONTROL, VBE_WINDOW_A, 0,
                                   static_cast<uint16_t>(address >> 16), nullptr};
                videoBiosCall(regs);
            }
            writeVideoByte(static_cast<uint16_t>(address & 0xFFFF), static_cast<uint8_t>(address));
        }
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_FullFrameOfVideoWrites)->Unit(benchmark::kMillisecond);

// LSR polls, as a driver draining the UART every 100 pixels makes them; with the line busy
// (range 1) every poll may meet a character arriving.
void BM_UartPolls(benchmark::State &state) {
    startIn1600x1200();
    portOut(Com1 + UART_LCR, LCR_DLAB | 0x03);
    portOut(Com1 + UART_DLL, 12);
    portOut(Com1 + UART_DLM, 0);
    portOut(Com1 + UART_LCR, 0x03);
    portOut(Com1 + UART_MCR, MCR_DTR | MCR_RTS);
    portOut(Com1 + UART_FCR, 0xC7);
    const bool lineBusy = state.range(0) != 0;
    for (auto _ : state) {
        if (lineBusy && (simNowNs() & 0xFFFFF) < 1000) {
            simSendSerial("draw\r");
        }
        while ((portIn(Com1 + UART_LSR) & LSR_DATA_READY) != 0) {
            benchmark::DoNotOptimize(portIn(Com1 + UART_RBR));
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UartPolls)->Arg(0)->Arg(1);

}  // namespace
