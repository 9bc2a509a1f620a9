// Ten simulated minutes of stimulation under a continuous stream of valid remote commands at
// line speed: every frame's palette and trigger against the phase schedule that the settings
// imply, the settings record against the commands' documented effects, every command
// executed once and in order.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/pc_hardware.h"
#include "platform/sim/sim.h"
#include "tests/hardening/observed_run.h"
#include "tests/hardening/patrev_model.h"

namespace {

const uint32_t SoakFrames = 36000;  // ten minutes at 60 Hz
const uint32_t StartUpLoads = 2;

// A fixed pseudo-random sequence, so that the run is the same every time.
struct Sequence {
    uint32_t state = 12345;
    uint32_t next(uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % range;
    }
};

// Valid commands only: phases always have frames. Changes that ask for a full redraw come
// rarely, so that full draws stay few; fixation redraws, timing and colours come all the time.
std::vector<std::string> commandStream(size_t count) {
    Sequence random;
    std::vector<std::string> lines;
    int period = 12;
    int mode = 0;
    for (size_t step = 0; lines.size() < count; ++step) {
        if (step % 1000 == 500) {
            // In turn: a pattern, a size, width 640 and height 600, so that the resolution
            // switches between 640 by 480 and 800 by 600 twice every four blocks.
            const char *full[] = {"pattern ", "size ", "width ", "height "};
            const size_t block = step / 1000;
            std::string line = full[block % 4];
            if (block % 4 == 0) {
                line += std::to_string(random.next(8));
            } else if (block % 4 == 1) {
                line += std::to_string(5 + random.next(100));
            } else if (block % 4 == 2) {
                line += "640";
            } else {
                line += "600";
            }
            lines.push_back(line);
            lines.push_back("draw");
            continue;
        }
        switch (random.next(8)) {
            case 0:
                mode = static_cast<int>(random.next(3));
                lines.push_back(random.next(2) == 0 ? "mode " + std::to_string(mode)
                                                    : "MODE" + std::to_string(mode));
                break;
            case 1:
                period = 4 + static_cast<int>(random.next(40));
                lines.push_back("period " + std::to_string(period));
                lines.push_back("onset " + std::to_string(1 + random.next(period / 2)));
                break;
            case 2:
                lines.push_back("onset " + std::to_string(1 + random.next(period / 2)));
                break;
            case 3:
                lines.push_back("fixcolor " + std::to_string(random.next(7)));
                break;
            case 4:
            case 5:
                lines.push_back("fixsize " + std::to_string(random.next(20)));
                lines.push_back("draw");
                break;
            case 6:
                lines.push_back("draw");
                break;
            default:
                lines.push_back("nothing here 42");  // matches no keyword
                break;
        }
    }
    (void)mode;
    return lines;
}

struct LoadSnapshot {
    PatternSetup setup;
    uint64_t taken;
};

TEST(Soak, TenMinutesOfRemoteCommandsKeepThePhaseScheduleAndTheCommandOrder) {
    SimConfig config = cheapMachine();
    config.modes.push_back(
        {0x103, 800, 600, 8, MEMORY_MODEL_PACKED_PIXEL, 1,
         MODE_ATTR_SUPPORTED | MODE_ATTR_OPTIONAL_INFO | MODE_ATTR_COLOUR | MODE_ATTR_GRAPHICS, 0,
         64});
    config.pixelWriteNs = 5;
    simReset(config);

    const std::vector<std::string> commands = commandStream(40000);
    std::string stream;
    for (size_t i = 0; i < commands.size(); ++i) {
        // Both line ends in turn: a CR LF pair also gives an empty line.
        stream += commands[i] + (i % 3 == 0 ? "\r\n" : "\r");
    }
    std::vector<size_t> ends;
    const std::vector<std::string> lines = completedLines(stream, &ends);

    std::vector<LoadSnapshot> snapshots(1);
    RingTakeCounter counter;
    uint16_t lastMode = 0;
    uint32_t switches = 0;
    bool escaped = false;
    std::function<void()> everyLoad = [&] {
        counter.update();
        if (simCurrentMode() != lastMode && simPaletteLoads() > StartUpLoads) {
            ++switches;  // this load came from a mode switch inside a draw
        }
        lastMode = simCurrentMode();
        snapshots.push_back(LoadSnapshot{observedSetup, counter.taken});
        const uint32_t loads = simPaletteLoads();
        if (loads >= StartUpLoads + switches + SoakFrames && !escaped) {
            escaped = true;
            simPressKey(EscapeByte);
        }
        simAtLoads(simPaletteLoads() + 1, everyLoad);
    };
    simAtLoads(1, everyLoad);
    simAtLoads(StartUpLoads, [&] { simSendSerial(stream); });
    const int status =
        runObserved({"-width", "640", "-height", "480", "-period", "12", "-size", "40"});

    ASSERT_EQ(status, 0);
    EXPECT_EQ(simConsoleOutput(), "");
    EXPECT_EQ(simSerialBytesLost(), 0u);
    EXPECT_EQ(simOutOfFrameWrites(), 0u);
    EXPECT_TRUE(ringConsistent());

    // The replay: the loop's phases over the frames, the lines each frame took.
    PatternSetup accepted;
    setDefaults(accepted);
    accepted.width = 640;
    accepted.height = 480;
    accepted.period = 12;
    accepted.size = 40;
    PatrevModel model = modelAfterStartUp(accepted, resolutionsOf(config.modes));
    const std::vector<SimTraceEntry> &trace = simTrace();
    size_t entry = 0;
    size_t nextLine = 0;
    uint32_t frames = 0;
    std::map<std::string, int> executedKeywords;
    int16_t phase = 0;
    bool ended = false;
    while (!ended) {
        const int16_t phaseFrames = modelPhaseFrames(model.setup, phase);
        ASSERT_TRUE(phaseFrames > 0 || modelPhaseFrames(model.setup, phase ^ 1) > 0);
        for (int16_t k = 0; k < phaseFrames; ++k) {
            // The next frame: skip the start-up loads, then one load and its trigger.
            while (entry < trace.size() && (trace[entry].frame <= StartUpLoads ||
                                            trace[entry].kind != SimTraceEntry::PaletteLoad)) {
                ++entry;
            }
            if (entry + 1 >= trace.size()) {
                ended = true;
                break;
            }
            const uint32_t switchesBefore = model.modeSwitches;
            const SimTraceEntry *load = &trace[entry];
            const LoadSnapshot &shot = snapshots.at(load->frame);
            int executed = 0;
            while (nextLine < lines.size() && ends[nextLine] <= shot.taken) {
                executedKeywords[lines[nextLine].substr(0, 3)] += 1;
                modelLine(model, lines[nextLine++]);
                ++executed;
            }
            ASSERT_LE(executed, 1) << "frame " << frames;
            ASSERT_EQ(model.fate, FateRunning);
            uint8_t expected[15];
            if (model.modeSwitches != switchesBefore) {
                // The switch loaded patternPalette once, before this frame's own load.
                modelPatternPalette(model, expected);
                ASSERT_EQ(trace[entry + 1].kind, SimTraceEntry::PaletteLoad) << frames;
                ASSERT_EQ(std::memcmp(load->dac, expected, 15), 0) << "switch at " << frames;
                ++entry;
                load = &trace[entry];
            }
            ASSERT_EQ(trace[entry + 1].kind, SimTraceEntry::TriggerWrite) << "frame " << frames;
            if (phase == 0) {
                modelCounterPalette(model, expected);
            } else {
                modelPatternPalette(model, expected);
            }
            ASSERT_EQ(std::memcmp(load->dac, expected, 15), 0) << "frame " << frames;
            ASSERT_EQ(trace[entry + 1].value, phase == 0 ? 0 : 255) << "frame " << frames;
            const LoadSnapshot &after = snapshots.at(load->frame);
            ASSERT_EQ(std::memcmp(&after.setup, &model.setup, sizeof model.setup), 0)
                << "settings differ at frame " << frames;
            entry += 2;
            ++frames;
        }
        phase = static_cast<int16_t>(phase ^ 1);
    }
    EXPECT_EQ(frames, SoakFrames);
    // Every line taken was executed, in order, and the stream kept the loop busy throughout.
    EXPECT_GT(nextLine, static_cast<size_t>(SoakFrames) * 9 / 10);
    for (const char *keyword : {"mod", "per", "ons", "fix", "pat", "siz", "wid", "hei", "dra"}) {
        EXPECT_GT(executedKeywords[keyword], 0) << keyword;
    }
    EXPECT_GT(model.modeSwitches, 5u);
    EXPECT_GT(model.draws, 1000u);
}

}  // namespace
