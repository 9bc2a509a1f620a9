// Full draws of every pattern type at 1024x768 and 1600x1200 into the simulated display, beside
// a plain fill of the same frame through putPixel and the same fill with the serial poll every
// 100 pixels: that is the lower bound of any draw, so draw minus it is the renderer's own
// computation.
#include <benchmark/benchmark.h>

#include "patrev/render.h"
#include "patrev/settings.h"
#include "platform/pc_hardware.h"
#include "platform/sim/sim.h"
#include "serial/serial.h"
#include "vbe/vbe.h"

namespace {

// A machine in the mode with COM1 open, as the program draws; no port log, no time limit.
void startMachine(int16_t width, int16_t height) {
    SimConfig config;
    config.logPorts = false;
    config.maxSimulatedNs = UINT64_MAX / 2;
    simReset(config);
    resetVbeState();
    resetSerialState();
    resetRenderState();
    saveVideoMode();
    selectSerialPort(1);
    openSerialPolled(0x03, static_cast<uint16_t>(UART_CLOCK_DIVIDEND / 9600), MCR_DTR | MCR_RTS,
                     1024);
    setModeByResolution(width, height);
}

void reportPixels(benchmark::State &state, int64_t pixels) {
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["ns/pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations() * pixels),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void fullDraw(benchmark::State &state) {
    const auto width = static_cast<int16_t>(state.range(0));
    const auto height = static_cast<int16_t>(state.range(1));
    startMachine(width, height);
    PatternSetup setup;
    setDefaults(setup);
    setup.width = width;
    setup.height = height;
    setup.pattern = static_cast<int16_t>(state.range(2));
    setup.fixsize = static_cast<int16_t>(width / 128);
    setup.redraw = RedrawFull;
    for (auto _ : state) {
        drawPattern(setup);
    }
    reportPixels(state, static_cast<int64_t>(width) * height);
    closeSerial();
}

void plainFill(benchmark::State &state) {
    const auto width = static_cast<int16_t>(state.range(0));
    const auto height = static_cast<int16_t>(state.range(1));
    startMachine(width, height);
    for (auto _ : state) {
        for (int16_t y = 0; y < height; ++y) {
            for (int16_t x = 0; x < width; ++x) {
                putPixel(x, y, 3);
            }
        }
    }
    reportPixels(state, static_cast<int64_t>(width) * height);
    closeSerial();
}

// The fill with the serial poll every 100 pixels that every draw makes: the lower bound of a
// draw, as the poll is part of it.
void fillAndPoll(benchmark::State &state) {
    const auto width = static_cast<int16_t>(state.range(0));
    const auto height = static_cast<int16_t>(state.range(1));
    startMachine(width, height);
    for (auto _ : state) {
        int16_t count = 0;
        for (int16_t y = 0; y < height; ++y) {
            for (int16_t x = 0; x < width; ++x) {
                if (++count == 100) {
                    serialAvailable();
                    count = 0;
                }
                putPixel(x, y, 3);
            }
        }
    }
    reportPixels(state, static_cast<int64_t>(width) * height);
    closeSerial();
}

void drawArguments(benchmark::internal::Benchmark *benchmark) {
    benchmark->ArgNames({"width", "height", "pattern"});
    for (int64_t pattern = 0; pattern <= 7; ++pattern) {
        benchmark->Args({1024, 768, pattern});
        benchmark->Args({1600, 1200, pattern});
    }
}

}  // namespace

BENCHMARK(plainFill)
    ->ArgNames({"width", "height"})
    ->Args({1024, 768})
    ->Args({1600, 1200})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(fillAndPoll)
    ->ArgNames({"width", "height"})
    ->Args({1024, 768})
    ->Args({1600, 1200})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(fullDraw)->Apply(drawArguments)->Unit(benchmark::kMillisecond);
