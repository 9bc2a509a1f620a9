// Timing of patrev's frame loop on the Linux PC platform: the retrace clock standing in for
// vsync, a steady stream of remote commands over a pseudo-terminal, the CPU cost of a palette
// load at 1600 x 1200 with the image and palette unchanged and with a new palette (a phase
// change), full draws at 1600 x 1200 with COM1 over a pseudo-terminal beside the memset of the
// frame, and the trigger latency per kind of trigger device. Headless: SDL's dummy video driver
// (no GL: the palette goes through the CPU), or a given display, e.g. SDL_VIDEODRIVER=x11 under
// Xvfb with Mesa (the palette on the GPU).
//
//   bench_host_frame_loop --benchmark_counters_tabular=true
//   PATREV_BENCH_FRAMES=1000 bench_host_frame_loop   (a shorter run)
//   PATREV_BENCH_REALTIME=0 bench_host_frame_loop    (ordinary scheduling)
#include <benchmark/benchmark.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <poll.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "patrev/loop.h"
#include "patrev/palette.h"
#include "patrev/render.h"
#include "patrev/settings.h"
#include "platform/desktop/host.h"
#include "platform/pc.h"
#include "platform/pc_hardware.h"
#include "serial/serial.h"
#include "vbe/vbe.h"

namespace {

const double RefreshHz = 100.0;
const uint64_t DefaultFrames = 10000;
const int16_t LoadedEntries = 5;
const uint8_t EscapeKey = 27;
// One command line every 50 ms, as a sender at 9600 baud paces its bytes (about 1 ms each).
const int CommandGapMicroseconds = 50000;
const int ByteGapMicroseconds = 1042;

std::vector<int64_t> frameTimes;

int64_t processCpuNs() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The load counters common to both palette benchmarks: the program thread's work per load (the
// wait for the retrace left out), the part of it that is the DAC's work (palette and image
// uploads on the GPU path, the conversion on the CPU path; the rest is the draw and the flip),
// the whole process's CPU per load (other threads, such as a software GL rasteriser's, and the
// wait's last spin included), and which path ran.
void reportLoads(benchmark::State &state, const HostStatistics &before, const HostStatistics &after,
                 int64_t processNs) {
    double loads = static_cast<double>(after.paletteLoads - before.paletteLoads);
    state.counters["work_cpu_us"] = (after.loadWorkCpuNs - before.loadWorkCpuNs) / 1e3 / loads;
    state.counters["dac_cpu_us"] = (after.dacWorkCpuNs - before.dacWorkCpuNs) / 1e3 / loads;
    state.counters["process_cpu_us"] = processNs / 1e3 / loads;
    state.counters["conversions"] = static_cast<double>(after.conversions - before.conversions);
    state.counters["image_uploads"] = static_cast<double>(after.imageUploads - before.imageUploads);
    state.counters["gpu_palette"] = after.gpuPalette ? 1 : 0;
}
uint64_t framesWanted = 0;

void recordFrame(uint64_t, int64_t returnNs) {
    frameTimes.push_back(returnNs);
    if (frameTimes.size() == framesWanted) {
        hostPressKey(EscapeKey);
    }
}

uint64_t framesToRun() {
    const char *text = getenv("PATREV_BENCH_FRAMES");
    return text != nullptr && atoll(text) > 0 ? static_cast<uint64_t>(atoll(text)) : DefaultFrames;
}

void startHost(const std::string &serialDevice) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    HostSettings settings;
    settings.refreshHz = RefreshHz;
    settings.serialDevice = serialDevice;
    settings.triggerFile = "/dev/null";
    settings.reportAtEnd = false;
    // where permitted (the counter "realtime" tells); PATREV_BENCH_REALTIME=0 leaves it out
    const char *realtime = getenv("PATREV_BENCH_REALTIME");
    settings.realtime = realtime == nullptr || realtime[0] != '0';
    hostStart(settings);
}

// patrev's start-up up to the loop, without the exit at its end.
void startProgram(PatternSetup &setup) {
    resetVbeState();
    resetSerialState();
    resetPaletteState();
    resetRenderState();
    resetLoopState();
    setDefaults(setup);
    saveVideoMode();
    selectSerialPort(1);
    openSerialPolled(LCR_WORD_LENGTH_MASK, 12, MCR_DTR | MCR_RTS, 1024);
    setup.fixsize = static_cast<int16_t>(setup.width / 128);
    setModeByResolution(setup.width, setup.height);
    setPaletteEntry(0, 0, 0, 0, patternPalette);
    setPaletteEntry(1, 0, 0, 0, patternPalette);
    setPaletteEntry(2, 63, 63, 63, patternPalette);
    setPaletteEntry(3, 63, 63, 63, patternPalette);
    setFixationColor(setup.fixcolor);
    buildCounterPalette(setup.mode);
    loadPalette(counterPalette, LoadedEntries);
    loadPalette(patternPalette, LoadedEntries);
    drawPattern(setup);
}

void BM_FrameLoopWithRemoteCommands(benchmark::State &state) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    startHost(ptsname(master));
    for (auto _ : state) {
        PatternSetup setup;
        startProgram(setup);
        framesWanted = framesToRun();
        frameTimes.clear();
        frameTimes.reserve(framesWanted);
        std::atomic<bool> sending(true);
        std::thread sender([&] {
            const char *lines[] = {"fixcolor 3\r", "fixcolor 4\r", "period 100\r", "onset 4\r"};
            for (uint64_t n = 0; sending; ++n) {
                const char *line = lines[n % 4];
                for (const char *c = line; *c != 0 && sending; ++c) {
                    if (write(master, c, 1) != 1) {
                        return;
                    }
                    usleep(ByteGapMicroseconds);
                }
                usleep(CommandGapMicroseconds);
            }
        });
        uint64_t missedBefore = hostStatistics().missedRetraces;
        uint64_t drawnBefore = hostStatistics().drawRetraces;
        uint64_t lateBefore = hostStatistics().lateFlips;
        hostSetFrameObserver(recordFrame);
        runPresentation(setup);
        hostSetFrameObserver(nullptr);
        sending = false;
        sender.join();
        restoreVideoMode();
        closeSerial();
        double sum = 0;
        double sumSquares = 0;
        double longest = 0;
        size_t intervals = frameTimes.size() - 1;
        for (size_t i = 1; i < frameTimes.size(); ++i) {
            double ms = (frameTimes[i] - frameTimes[i - 1]) / 1e6;
            sum += ms;
            sumSquares += ms * ms;
            longest = ms > longest ? ms : longest;
        }
        double mean = sum / intervals;
        HostStatistics statistics = hostStatistics();
        state.counters["frames"] = static_cast<double>(frameTimes.size());
        state.counters["interval_mean_ms"] = mean;
        state.counters["interval_sd_ms"] = sqrt(sumSquares / intervals - mean * mean);
        state.counters["interval_max_ms"] = longest;
        state.counters["missed_frames"] =
            static_cast<double>(statistics.missedRetraces - missedBefore);
        // the start-up draw before the first frame holds a retrace or not: not a missed one
        state.counters["draw_retraces"] =
            static_cast<double>(statistics.drawRetraces - drawnBefore);
        state.counters["late_flips"] = static_cast<double>(statistics.lateFlips - lateBefore);
        state.counters["latest_flip_ms"] = statistics.latestFlipNs / 1e6;
        state.counters["serial_bytes_lost"] = statistics.serialBytesLost;
        state.counters["realtime"] = statistics.realtime ? 1 : 0;
    }
    hostStop();
    close(master);
}
BENCHMARK(BM_FrameLoopWithRemoteCommands)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One palette load at 1600 x 1200 whose image and palette are those of the previous load: no
// conversion, only the flip. CPU time per load, the wait for the retrace left out.
void BM_PaletteLoadUnchangedImage1600x1200(benchmark::State &state) {
    startHost("");
    resetVbeState();
    saveVideoMode();
    setModeByResolution(1600, 1200);
    for (int16_t y = 0; y < 1200; ++y) {
        for (int16_t x = 0; x < 1600; ++x) {
            putPixel(x, y, static_cast<int16_t>(((x / 45 + y / 45) & 1) * 2 + ((x + y) & 1)));
        }
    }
    uint8_t palette[LoadedEntries * 4] = {0,  0, 0,  0,  0,  0, 0,  0, 63, 63,
                                          63, 0, 63, 63, 63, 0, 63, 0, 63, 0};
    setPaletteData(LoadedEntries, palette);
    HostStatistics before = hostStatistics();
    int64_t processStart = processCpuNs();
    for (auto _ : state) {
        setPaletteData(LoadedEntries, palette);
    }
    int64_t processNs = processCpuNs() - processStart;
    reportLoads(state, before, hostStatistics(), processNs);
    restoreVideoMode();
    hostStop();
}
BENCHMARK(BM_PaletteLoadUnchangedImage1600x1200)->Iterations(300)->Unit(benchmark::kMicrosecond);

// The same load when the palette differs from the last one (a phase change): on the GPU an
// upload of the palette; on the CPU the whole image goes through the DAC again.
void BM_PaletteLoadNewPalette1600x1200(benchmark::State &state) {
    startHost("");
    resetVbeState();
    saveVideoMode();
    setModeByResolution(1600, 1200);
    uint8_t palettes[2][LoadedEntries * 4] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 63, 63, 63, 0, 63, 63, 63, 0, 63, 0, 63, 0},
        {63, 63, 63, 0, 63, 63, 63, 0, 0, 0, 0, 0, 0, 0, 0, 0, 63, 0, 63, 0}};
    setPaletteData(LoadedEntries, palettes[1]);
    HostStatistics before = hostStatistics();
    int64_t processStart = processCpuNs();
    int n = 0;
    for (auto _ : state) {
        setPaletteData(LoadedEntries, palettes[n++ & 1]);
    }
    int64_t processNs = processCpuNs() - processStart;
    reportLoads(state, before, hostStatistics(), processNs);
    restoreVideoMode();
    hostStop();
}
BENCHMARK(BM_PaletteLoadNewPalette1600x1200)->Iterations(300)->Unit(benchmark::kMicrosecond);

// The floor of a frame of that many bytes: the median of batches of memsets into one buffer.
double memsetFloorNs(size_t bytes) {
    std::vector<uint8_t> frame(bytes, 1);
    const int batches = 31;
    const int perBatch = 50;
    std::vector<double> times;
    for (int b = 0; b < batches; ++b) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < perBatch; ++i) {
            memset(frame.data(), i & 7, bytes);
            benchmark::ClobberMemory();
        }
        times.push_back(
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count() /
            perBatch);
    }
    std::nth_element(times.begin(), times.begin() + batches / 2, times.end());
    return times[batches / 2];
}

// A full draw of one pattern type at 1600 x 1200 into the Linux PC's video memory, COM1 open on
// a pseudo-terminal and polled every 100 pixels, as the program draws; x_memset is the time of
// a draw over the memset of its frame measured in the same run.
void BM_FullDraw1600x1200(benchmark::State &state) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    startHost(ptsname(master));
    PatternSetup setup;
    resetVbeState();
    resetSerialState();
    resetRenderState();
    setDefaults(setup);
    saveVideoMode();
    selectSerialPort(1);
    openSerialPolled(LCR_WORD_LENGTH_MASK, 12, MCR_DTR | MCR_RTS, 1024);
    setup.width = 1600;
    setup.height = 1200;
    setup.pattern = static_cast<int16_t>(state.range(0));
    setup.fixsize = static_cast<int16_t>(setup.width / 128);
    setup.redraw = RedrawFull;
    setModeByResolution(setup.width, setup.height);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        drawPattern(setup);
    }
    double perDrawNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        state.iterations();
    state.counters["x_memset"] = perDrawNs / memsetFloorNs(1600u * 1200u);
    restoreVideoMode();
    closeSerial();
    hostStop();
    close(master);
}
BENCHMARK(BM_FullDraw1600x1200)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// The trigger latency: from the return of the flip (the palette load) to the return of the
// trigger write that follows it, as patrev's loop does them, for each kind of trigger device.
// The trigger alternates every frame, so that the serial trigger interface, which is written
// only on a change, gets a byte in every frame too. The retrace clock runs at 1000 Hz here:
// the latency does not depend on the rate.
enum LatencyDevice { LatencyFile, LatencyFifo, LatencyPty };

int64_t flipReturnNs = 0;
void recordFlip(uint64_t, int64_t returnNs) {
    flipReturnNs = returnNs;
}

int64_t nowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Drains the far end of a FIFO or pseudo-terminal as a reader that keeps up would.
void drain(int fd, std::atomic<bool> &running) {
    char chunk[4096];
    while (running) {
        pollfd wait = {fd, POLLIN, 0};
        if (poll(&wait, 1, 20) > 0 && read(fd, chunk, sizeof chunk) < 0 && errno != EAGAIN) {
            return;
        }
    }
}

void BM_TriggerLatency(benchmark::State &state) {
    LatencyDevice kind = static_cast<LatencyDevice>(state.range(0));
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    char dir[] = "/tmp/patrev-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::string path = std::string(dir) + "/trigger";
    HostSettings settings;
    settings.refreshHz = 1000;
    settings.reportAtEnd = false;
    const char *realtime = getenv("PATREV_BENCH_REALTIME");
    settings.realtime = realtime == nullptr || realtime[0] != '0';
    int farEnd = -1;
    if (kind == LatencyPty) {
        farEnd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (farEnd < 0 || grantpt(farEnd) != 0 || unlockpt(farEnd) != 0) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        settings.triggerSerialDevice = ptsname(farEnd);
    } else {
        if (kind == LatencyFifo) {
            mkfifo(path.c_str(), 0600);
            farEnd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        }
        settings.triggerFile = path;
    }
    std::atomic<bool> running(true);
    std::thread reader;
    if (farEnd >= 0) {
        reader = std::thread(drain, farEnd, std::ref(running));
    }
    hostStart(settings);
    resetVbeState();
    saveVideoMode();
    setModeByResolution(640, 480);
    uint8_t palette[LoadedEntries * 4] = {};
    const uint64_t frames = framesToRun();
    std::vector<int64_t> latencies;
    latencies.reserve(frames);
    // the floor: the same path up to the loop's next step, without the trigger write
    std::vector<int64_t> floors;
    floors.reserve(frames);
    uint64_t missedBefore = hostStatistics().missedRetraces;
    hostSetFrameObserver(recordFlip);
    for (auto _ : state) {
        for (uint64_t frame = 0; frame < frames; ++frame) {
            setPaletteData(LoadedEntries, palette);
            int64_t backInLoop = nowNs();
            portOut(LPT1_DATA, (frame & 1) != 0 ? 255 : 0);
            latencies.push_back(nowNs() - flipReturnNs);
            floors.push_back(backInLoop - flipReturnNs);
        }
    }
    hostSetFrameObserver(nullptr);
    HostStatistics statistics = hostStatistics();
    restoreVideoMode();
    hostStop();
    running = false;
    if (reader.joinable()) {
        reader.join();
    }
    if (farEnd >= 0) {
        close(farEnd);
    }
    unlink(path.c_str());
    rmdir(dir);
    std::sort(latencies.begin(), latencies.end());
    std::sort(floors.begin(), floors.end());
    auto percentile = [&](double share) {
        return latencies[static_cast<size_t>(share * static_cast<double>(latencies.size() - 1))] /
               1e3;
    };
    state.counters["floor_median_us"] = floors[floors.size() / 2] / 1e3;
    state.counters["frames"] = static_cast<double>(latencies.size());
    state.counters["median_us"] = percentile(0.5);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["max_us"] = latencies.back() / 1e3;
    // at 1000 Hz a frame has 1 ms: a busy machine makes some of them miss their retrace
    state.counters["missed_frames"] = static_cast<double>(statistics.missedRetraces - missedBefore);
    state.counters["realtime"] = statistics.realtime ? 1 : 0;
}
BENCHMARK(BM_TriggerLatency)
    ->ArgName("file0_fifo1_pty2")
    ->Arg(LatencyFile)
    ->Arg(LatencyFifo)
    ->Arg(LatencyPty)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
