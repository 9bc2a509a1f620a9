// What the session record costs a frame: the two lines of a frame appended to the writer's
// buffer while its thread writes them out, beside formatting the same lines alone (the floor);
// and the picture hash after a draw at 1600 x 1200, beside the memset of the frame (its floor).
#include <benchmark/benchmark.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/devices/picture_hash.h"
#include "platform/record/session_record.h"

namespace {

const uint8_t dac[RECORD_DAC_VALUES] = {63, 63, 63, 0, 0, 0, 63, 63, 63, 0, 0, 0, 63, 0, 63};
const uint32_t HourFrames = 360000;  // an hour at 100 Hz: the longest numbers of a session

void BM_FormatFrameLines(benchmark::State &state) {
    uint32_t frame = HourFrames;
    for (auto _ : state) {
        std::string load = formatLoadLine(frame, 3600000000ull + frame, dac);
        std::string lpt = formatLptLine(frame, 3600000012ull + frame, 255);
        benchmark::DoNotOptimize(load.data());
        benchmark::DoNotOptimize(lpt.data());
        ++frame;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatFrameLines);

void BM_RecordFrame(benchmark::State &state) {
    RecordHeader header;
    header.started = utcTimestamp();
    header.platform = "simulated-pc";
    std::string error;
    if (!recordStart("bench", "/dev/null", header, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    uint32_t frame = HourFrames;
    for (auto _ : state) {
        recordLoad(frame, 3600000000ull + frame, dac);
        recordLpt(frame, 3600000012ull + frame, 255);
        ++frame;
    }
    recordFinish(frame, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordFrame);

const uint32_t FrameWidth = 1600;
const uint32_t FrameHeight = 1200;

// A drawn frame's bytes: the hash's speed does not depend on them, but a constant frame would
// let nothing vary between rows.
std::vector<uint8_t> drawnFrame() {
    std::vector<uint8_t> frame(static_cast<size_t>(FrameWidth) * FrameHeight);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>((i * 7 + i / FrameWidth) & 3);
    }
    return frame;
}

void BM_MemsetFrame1600x1200(benchmark::State &state) {
    std::vector<uint8_t> frame = drawnFrame();
    uint8_t value = 0;
    for (auto _ : state) {
        memset(frame.data(), value++ & 3, frame.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_MemsetFrame1600x1200)->Unit(benchmark::kMicrosecond);

void BM_PictureHash1600x1200(benchmark::State &state) {
    std::vector<uint8_t> frame = drawnFrame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(pictureHash(frame.data(), FrameWidth, FrameWidth, FrameHeight));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_PictureHash1600x1200)->Unit(benchmark::kMicrosecond);

// A frame whose rows are no whole number of 8-byte words: the slow path, byte by byte.
void BM_PictureHashOddWidth(benchmark::State &state) {
    std::vector<uint8_t> frame = drawnFrame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            pictureHash(frame.data(), FrameWidth, FrameWidth - 1, FrameHeight));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_PictureHashOddWidth)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
