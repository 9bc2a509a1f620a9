#include "tests/program/program_fixture.h"

#include <cstring>

#include "patrev/settings.h"

namespace {

const uint8_t patternEntries[12] = {0, 0, 0, 0, 0, 0, 63, 63, 63, 63, 63, 63};
const uint8_t reversalEntries[12] = {63, 63, 63, 63, 63, 63, 0, 0, 0, 0, 0, 0};
const uint8_t onsetEntries[12] = {63, 63, 63, 0, 0, 0, 63, 63, 63, 0, 0, 0};

}  // namespace

char paletteKind(const uint8_t dac[15]) {
    if (std::memcmp(dac, patternEntries, 12) == 0) {
        return 'P';
    }
    if (std::memcmp(dac, reversalEntries, 12) == 0) {
        return 'R';
    }
    if (std::memcmp(dac, onsetEntries, 12) == 0) {
        return 'O';
    }
    return '?';
}

RunFrames runFrames() {
    RunFrames run;
    const std::vector<SimTraceEntry> &trace = simTrace();
    for (size_t i = 0; i < trace.size(); ++i) {
        const SimTraceEntry &entry = trace[i];
        if (entry.kind == SimTraceEntry::TriggerWrite) {
            // Every trigger write is consumed with the load before it.
            run.wellFormed = false;
            continue;
        }
        if (i + 1 < trace.size() && trace[i + 1].kind == SimTraceEntry::TriggerWrite) {
            const SimTraceEntry &trigger = trace[i + 1];
            if (trigger.frame != entry.frame) {
                run.wellFormed = false;
            }
            LoopFrame frame{entry.frame,
                            paletteKind(entry.dac),
                            trigger.value,
                            {entry.dac[12], entry.dac[13], entry.dac[14]},
                            entry.timeNs};
            run.frames.push_back(frame);
            ++i;
        } else {
            run.bareLoads.push_back(entry.frame);
        }
    }
    return run;
}

std::string palettes(const RunFrames &run) {
    std::string letters;
    for (const LoopFrame &frame : run.frames) {
        letters += frame.palette;
    }
    return letters;
}

std::string repeated(char letter, int count) {
    return std::string(static_cast<size_t>(count), letter);
}

int runPatrev(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv{"patrev"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return simRunProgram(patrevMain, argv);
}

void escapeAt(uint32_t loads) {
    simAtLoads(loads, [] { simPressKey(EscapeKey); });
}

void keyAt(uint32_t loads, char key) {
    simAtLoads(loads, [key] { simPressKey(static_cast<uint8_t>(key)); });
}

void serialAt(uint32_t loads, const std::string &bytes) {
    simAtLoads(loads, [bytes] { simSendSerial(bytes); });
}

void captureAt(uint32_t loads, std::vector<uint8_t> &indices) {
    simAtLoads(loads, [&indices] { indices = simFrameIndices(); });
}

int countIndex(const std::vector<uint8_t> &frame, uint8_t index) {
    int count = 0;
    for (const uint8_t pixel : frame) {
        count += pixel == index ? 1 : 0;
    }
    return count;
}

int countIndexInRow(const std::vector<uint8_t> &frame, int width, int row, uint8_t index) {
    int count = 0;
    for (int x = 0; x < width; ++x) {
        count += frame[static_cast<size_t>(row) * width + x] == index ? 1 : 0;
    }
    return count;
}
