// Remote lines that lose bytes on the way: every line the program carries out is one that was
// sent whole, and every line it drops is told (remoteLineDropped).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "tests/hardening/observed_run.h"

namespace {

const uint32_t StartLoads = 2;

// The values each field took, frame by frame, from the start on.
struct FieldHistory {
    std::map<std::string, std::set<int>> seen;
    void note() {
        seen["period"].insert(observedSetup.period);
        seen["onset"].insert(observedSetup.onsetwidth);
        seen["fixsize"].insert(observedSetup.fixsize);
        seen["size"].insert(observedSetup.size);
        seen["mode"].insert(observedSetup.mode);
        seen["pattern"].insert(observedSetup.pattern);
        seen["fixcolor"].insert(observedSetup.fixcolor);
        seen["width"].insert(observedSetup.width);
    }
};
FieldHistory history;
FieldHistory atSend;  // the values before the first line arrives: allowed throughout

void sendAt(uint32_t load, const std::string &bytes, const std::vector<bool> &lost) {
    simAtLoads(load, [bytes, lost] {
        atSend = FieldHistory{};
        atSend.note();
        simSendSerialLosing(bytes, lost);
    });
}

void watchEveryFrame(uint32_t load) {
    simAtLoads(load, [load] {
        history.note();
        watchEveryFrame(load + 1);
    });
}

// Values not in allowed (nor there before the send), per field, as "field value" texts.
std::vector<std::string> unsentValues(std::map<std::string, std::set<int>> allowed) {
    for (const auto &field : atSend.seen) {
        allowed[field.first].insert(field.second.begin(), field.second.end());
    }
    std::vector<std::string> stray;
    for (const auto &field : history.seen) {
        const auto permitted = allowed.find(field.first);
        for (int value : field.second) {
            if (permitted == allowed.end() || permitted->second.count(value) == 0) {
                stray.push_back(field.first + " " + std::to_string(value));
            }
        }
    }
    return stray;
}

// The line of one field: each value in the stream is unique, so a line the program put
// together from pieces of others shows as a value nobody sent.
struct SentLine {
    std::string field;
    int value;
    std::string text() const { return field + " " + std::to_string(value) + "\r"; }
};

struct LossCase {
    const char *name;
    bool fifo;
    double refreshHz;
};

class RandomLoss : public testing::TestWithParam<LossCase> {};

TEST_P(RandomLoss, NeverCarriesOutALineThatWasNotSentWhole) {
    const LossCase &c = GetParam();
    const char *fields[] = {"period", "onset", "fixsize"};
    for (unsigned seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        std::vector<SentLine> lines;
        for (int i = 0; i < 24; ++i) {
            lines.push_back(SentLine{fields[i % 3], 100 * (1 + i % 3) + i});
        }
        std::string stream;
        std::vector<size_t> lineOf;  // the line each byte belongs to
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string text = lines[i].text();
            stream += text;
            lineOf.insert(lineOf.end(), text.size(), i);
        }
        std::vector<bool> lost(stream.size(), false);
        std::set<size_t> damaged;
        const int losses = 1 + static_cast<int>(random() % 3);
        for (int k = 0; k < losses; ++k) {
            const size_t at = random() % stream.size();
            const size_t run = 1 + random() % 4;
            for (size_t i = at; i < at + run && i < stream.size(); ++i) {
                lost[i] = true;
                damaged.insert(lineOf[i]);
                // a lost line end joins the next line to this one
                if (stream[i] == '\r' && lineOf[i] + 1 < lines.size()) {
                    damaged.insert(lineOf[i] + 1);
                }
            }
        }
        std::map<std::string, std::set<int>> allowed;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (damaged.count(i) == 0) {
                allowed[lines[i].field].insert(lines[i].value);
            }
        }
        SimConfig config = cheapMachine();
        config.refreshHz = c.refreshHz;
        config.uartHasFifo = c.fifo;
        simReset(config);
        history = FieldHistory{};
        watchEveryFrame(StartLoads);
        sendAt(StartLoads + 1, stream, lost);
        simAtLoads(StartLoads + 600, [] { simPressKey(EscapeByte); });
        ASSERT_EQ(runObserved({"-width", "320", "-height", "200"}), 0);
        EXPECT_EQ(unsentValues(allowed), std::vector<std::string>{});
        EXPECT_FALSE(simDroppedLines().empty()) << "a loss was not told";
        if (c.fifo) {
            // the last line is carried out when it and the one before came whole
            const size_t last = lines.size() - 1;
            if (damaged.count(last) == 0 && damaged.count(last - 1) == 0 &&
                !lost[stream.size() - lines[last].text().size() - 1]) {
                EXPECT_EQ(observedSetup.fixsize, lines[last].value);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Uarts, RandomLoss,
                         testing::Values(LossCase{"Fifo100Hz", true, 100.0},
                                         LossCase{"Fifo50Hz", true, 50.0},
                                         LossCase{"NoFifo100Hz", false, 100.0}),
                         [](const testing::TestParamInfo<LossCase> &info) {
                             return std::string(info.param.name);
                         });

// The burst that, once, was carried out as "size 63|period 3ode 0|pattern 1|size 10|
// fixcolorwidth 1280|draw": at 50 Hz a frame brings 19.2 bytes for the FIFO's 16, at 60 Hz 16.0.
TEST(DamagedLines, ABurstLargerThanTheFifoGivesNoMergedCommandAt50And60Hz) {
    const std::string burst =
        "size 63\rperiod 30\rmode 0\rpattern 1\rfixsize 10\rfixcolor 4\rwidth 1280\rdraw\r";
    const std::map<std::string, std::set<int>> allowed = {
        {"size", {63}},    {"period", {30}},  {"mode", {0}},    {"pattern", {1}},
        {"fixsize", {10}}, {"fixcolor", {4}}, {"width", {1280}}};
    for (double hz : {50.0, 60.0}) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        SimConfig config;
        config.refreshHz = hz;
        config.logPorts = false;
        simReset(config);
        history = FieldHistory{};
        watchEveryFrame(StartLoads);
        sendAt(20, burst, {});
        simAtLoads(200, [] { simPressKey(EscapeByte); });
        ASSERT_EQ(runObserved({"-pattern", "6", "-mode", "1", "-size", "16", "-period", "36",
                               "-onsetwidth", "12", "-width", "1024", "-height", "768"}),
                  0);
        EXPECT_EQ(unsentValues(allowed), std::vector<std::string>{});
        const std::vector<SimDroppedLine> &dropped = simDroppedLines();
        if (simSerialBytesLost() == 0) {
            EXPECT_TRUE(dropped.empty());
            EXPECT_EQ(observedSetup.width, 1280) << "a line that came whole was not carried out";
            continue;
        }
        ASSERT_FALSE(dropped.empty()) << "bytes were lost and no line was dropped";
        uint32_t lostTold = 0;
        for (const SimDroppedLine &line : dropped) {
            EXPECT_GT(line.frame, 20u);
            EXPECT_FALSE(line.text.empty());
            lostTold += line.lost;
        }
        EXPECT_EQ(lostTold, simSerialBytesLost());
    }
}

}  // namespace
