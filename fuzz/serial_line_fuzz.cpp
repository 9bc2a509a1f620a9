// Arbitrary bytes on the serial line of a running patrev, with keys mixed in.
//
// Input: byte 0 picks the start pattern (bits 0-2), the mode (bits 3-4, modulo 3) and the
// number of keys (bits 5-7); byte 1 the period and onset width; then two bytes per key (frames
// to wait, which key); the rest is the serial stream, sent from the start at line speed.
// After every frame: no pixel outside the frame, the ring consistent, the settings record as
// the shadow model has it. The run ends with Escape (status 0), or earlier on the documented
// fatal paths with their exact message (status 1).
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "tests/hardening/observed_run.h"
#include "tests/hardening/patrev_model.h"

namespace {

const size_t MaxSerialBytes = 1500;
const uint32_t StartUpLoads = 2;
const char keyTable[] = "+-DERGBCMYdeA x0";

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

struct PressedKey {
    uint32_t atLoad;
    bool extended;
    uint8_t byte;
};

struct Snapshot {
    PatternSetup setup;
    uint64_t taken;
};

struct Checker {
    PatrevModel model;
    std::vector<std::string> lines;
    std::vector<size_t> lineEnds;
    size_t nextLine = 0;
    uint32_t lastFrameLoad = StartUpLoads;  // keys pressed up to it reach the next frame
    std::deque<PressedKey> pending;
    std::vector<Snapshot> snapshots;  // by load number
    size_t framesChecked = 0;         // trace entries looked at
    RingTakeCounter counter;
    bool modelValid = true;
};

Checker checker;

bool sameSetup(const PatternSetup &a, const PatternSetup &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The model's view of one frame: its key, then the lines it took.
void modelFrame(uint32_t frameLoad, uint64_t taken) {
    Checker &c = checker;
    bool handled = false;
    // A key pressed at a mode switch's load, inside a frame, waits for the frame after it.
    while (!c.pending.empty() && c.pending.front().atLoad <= c.lastFrameLoad) {
        const PressedKey key = c.pending.front();
        c.pending.pop_front();
        if (!handled) {
            handled = true;
            modelKey(c.model, key.extended ? 0 : key.byte);
        }
    }
    int executed = 0;
    while (c.model.fate == FateRunning && c.nextLine < c.lines.size() &&
           c.lineEnds[c.nextLine] <= taken) {
        modelLine(c.model, c.lines[c.nextLine++]);
        ++executed;
    }
    c.lastFrameLoad = frameLoad;
    if (executed > 1) {
        fail("more than one command line executed in a frame");
    }
}

// Loads that a trigger write followed are frames; the others came from a mode switch.
void checkFinishedFrames() {
    Checker &c = checker;
    const std::vector<SimTraceEntry> &trace = simTrace();
    while (c.framesChecked + 1 < trace.size()) {
        const SimTraceEntry &entry = trace[c.framesChecked];
        if (entry.kind != SimTraceEntry::PaletteLoad) {
            ++c.framesChecked;
            continue;
        }
        const bool frame = trace[c.framesChecked + 1].kind == SimTraceEntry::TriggerWrite;
        ++c.framesChecked;
        if (!frame || entry.frame <= StartUpLoads || !c.modelValid) {
            continue;
        }
        const Snapshot &shot = c.snapshots[entry.frame];
        modelFrame(entry.frame, shot.taken);
        if (c.model.fate != FateRunning) {
            fail("a frame ran after a fatal command");
        }
        if (!sameSetup(c.model.setup, shot.setup)) {
            fail("settings record differs from the commands' documented effects");
        }
    }
}

void afterLoad() {
    Checker &c = checker;
    if (simOutOfFrameWrites() != 0) {
        fail("pixel written outside the frame");
    }
    if (!ringConsistent()) {
        fail("receive ring indices or count out of range");
    }
    c.counter.update();
    if (simSerialBytesLost() != 0) {
        c.modelValid = false;  // the stream the program saw is no longer the one sent
    }
    const uint32_t load = simPaletteLoads();
    if (c.snapshots.size() <= load) {
        c.snapshots.resize(load + 1);
    }
    c.snapshots[load] = Snapshot{observedSetup, c.counter.taken};
    checkFinishedFrames();
    simAtLoads(load + 1, afterLoad);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int pattern = data[0] & 7;
    const int mode = ((data[0] >> 3) & 3) % 3;
    const size_t keyCount = data[0] >> 5;
    const int period = 2 + (data[1] & 31);
    const int onset = 1 + (data[1] >> 5) % (period / 2);
    size_t at = 2;

    SimConfig config = cheapMachine();
    config.maxSimulatedNs = 600ull * 1000000000ull;
    simReset(config);
    checker = Checker{};

    uint32_t keyLoad = StartUpLoads;
    for (size_t k = 0; k < keyCount && at + 1 < size; ++k, at += 2) {
        keyLoad += data[at] & 15;
        const uint8_t choice = data[at + 1];
        PressedKey key{keyLoad, false, 0};
        if (choice >= 0xC0) {
            key.extended = true;
            key.byte = static_cast<uint8_t>(choice & 0x3F);
        } else if (choice >= 0x80) {
            key.byte = static_cast<uint8_t>(choice & 0x7F);
            if (key.byte == EscapeByte) {
                key.byte = '+';
            }
        } else {
            key.byte = static_cast<uint8_t>(keyTable[choice % (sizeof keyTable - 1)]);
        }
        checker.pending.push_back(key);
        simAtLoads(key.atLoad, [key] {
            if (key.extended) {
                simPressExtendedKey(key.byte);
            } else {
                simPressKey(key.byte);
            }
        });
    }
    const std::string stream(reinterpret_cast<const char *>(data + at),
                             std::min(size - at, MaxSerialBytes));
    checker.lines = completedLines(stream, &checker.lineEnds);
    const uint32_t escapeLoad = keyLoad + 2 + static_cast<uint32_t>(stream.size() / 10) + 8;
    simAtLoads(escapeLoad, [] { simPressKey(EscapeByte); });
    simAtLoads(1, afterLoad);
    simSendSerial(stream);

    PatternSetup accepted;
    setDefaults(accepted);
    accepted.width = 160;
    accepted.height = 120;
    accepted.pattern = static_cast<int16_t>(pattern);
    accepted.mode = static_cast<int16_t>(mode);
    accepted.period = static_cast<int16_t>(period);
    accepted.onsetwidth = static_cast<int16_t>(onset);
    checker.model = modelAfterStartUp(accepted, resolutionsOf(config.modes));

    int status = 0;
    try {
        status = runObserved({"-width", "160", "-height", "120", "-pattern",
                              std::to_string(pattern), "-mode", std::to_string(mode), "-period",
                              std::to_string(period), "-onsetwidth", std::to_string(onset)});
    } catch (const SimHang &hang) {
        std::fprintf(stderr, "hang: %s\n", hang.why.c_str());
        fail("the program stopped answering");
    }
    checker.counter.update();
    checkFinishedFrames();
    if (simOutOfFrameWrites() != 0) {
        fail("pixel written outside the frame");
    }
    if (status == 0) {
        if (simPaletteLoads() > escapeLoad + 1) {
            fail("Escape was not answered at the next frame");
        }
        if (!simConsoleOutput().empty()) {
            fail("a normal end printed something");
        }
        if (checker.modelValid) {
            modelFrame(simPaletteLoads() + 1, checker.counter.taken);
            if (checker.model.fate != FateRunning) {
                fail("a fatal command went unnoticed");
            }
        }
        return 0;
    }
    if (status != 1) {
        fail("exit status other than 0 and 1");
    }
    if (!checker.modelValid) {
        // Only the two documented remote fatal messages may appear.
        const std::string &out = simConsoleOutput();
        const bool unsupported = out == "Attemp to switch to non-supported video mode\n";
        const bool illegal =
            out.rfind("Illegal pattern type: ", 0) == 0 && out.size() > usageText().size() &&
            out.compare(out.size() - usageText().size(), std::string::npos, usageText()) == 0;
        if (!unsupported && !illegal) {
            fail("status 1 without a documented fatal message");
        }
        return 0;
    }
    modelFrame(simPaletteLoads() + 1, checker.counter.taken);
    if (checker.model.fate == FateRunning) {
        fail("status 1 where no documented fatal path was taken");
    }
    if (simConsoleOutput() != expectedFatalOutput(checker.model)) {
        fail("fatal message differs from the documented one");
    }
    return 0;
}
