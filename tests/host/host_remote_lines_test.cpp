// Remote lines over a pseudo-terminal into patrev on the Linux PC under a private Xvfb: bursts
// far larger than the UART's 16-byte FIFO, and senders paced at 9600 baud. Every line arrives
// and is carried out in its order, no byte is lost, and the record replays equal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/host/xvfb_harness.h"
#include "tests/support/text_lines.h"

namespace {

// Drives a running patrev through a pseudo-terminal's master end and watches it only through
// files: the growing record says when to send and when to stop, and the JSON report, read after
// exit, is compared with what was sent. Each case goes through the same order: wait for frames,
// send, wait for the bytes and some further frames, press Escape, check the report, then replay
// the record. Polling helpers re-read the record from its start, so no parsing state is kept
// between polls.
const double StartSeconds = 30;
const double EndSeconds = 15;

// Fields count from 0 and are split at single spaces: in "load 12 7", index 1 starts after the
// first space, and stol stops at the next one, giving 12. The line must hold at least index
// spaces, which the prefix tests in stateOf ensure for index 1.
long fieldOf(const std::string &line, int index) {
    size_t at = 0;
    for (int i = 0; i < index; ++i) {
        at = line.find(' ', at) + 1;
    }
    return std::stol(line.substr(at));
}

struct RecordState {
    // -1 means no such line yet, so it cannot be mistaken for frame 0.
    long lastLoad = -1;
    long serialBytes = 0;
    long lastSerialFrame = -1;
};

RecordState stateOf(const std::string &text) {
    RecordState state;
    for (const std::string &line : textLines(text)) {
        if (line.rfind("load ", 0) == 0) {
            state.lastLoad = fieldOf(line, 1);
        } else if (line.rfind("serial ", 0) == 0) {
            // One "serial " line counts as one byte, which lets the test compare this count with
            // the bytes it sent.
            ++state.serialBytes;
            state.lastSerialFrame = fieldOf(line, 1);
        }
    }
    return state;
}

template <typename Done>
bool waitForRecord(const std::string &path, double seconds, Done done) {
    const double deadline = nowSeconds() + seconds;
    while (nowSeconds() < deadline) {
        if (done(stateOf(readFile(path)))) {
            return true;
        }
        usleep(50000);
    }
    return false;
}

void writeAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so each pass goes on from the first byte not yet
        // taken.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
    }
}

struct LinesCase {
    const char *name;
    const char *refresh;
    std::vector<std::string> writes;  // each one write(2), in order, ends included
    bool paced;
};

void PrintTo(const LinesCase &c, std::ostream *out) {
    *out << c.name;
}

// The writes are joined before splitting, so a line's bounds depend on '\r' alone and not on how
// the bytes were grouped. The '\r' is dropped, and text after the last one is not returned.
std::vector<std::string> linesOf(const std::vector<std::string> &writes) {
    std::string all;
    for (const std::string &w : writes) {
        all += w;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\r') {
            lines.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

std::string planned(const char *period, const char *onset) {
    return std::string("size 28\rperiod ") + period + "\ronset " + onset +
           "\rmode 1\rpattern 1\rfixsize 5\rfixcolor 4\rwidth 640\rdraw\r";
}

// Even values give "period 100", odd ones "fixsize 2" (101 % 9), so neighbouring lines differ and
// a swap shows. A pair takes 21 bytes; the loop ends after value 195, with 96 whole lines in 1008
// bytes.
std::string batchOf1000Bytes() {
    std::string batch;
    for (int value = 100; batch.size() < 1000; ++value) {
        batch += (value % 2 == 0 ? "period " : "fixsize ") +
                 std::to_string(value % 2 == 0 ? value : value % 9) + "\r";
    }
    return batch;
}

class RemoteLines : public testing::TestWithParam<LinesCase> {};

TEST_P(RemoteLines, EveryLineArrivesAndIsCarriedOutInOrder) {
    const LinesCase &c = GetParam();
    std::string slave;
    int master = openPseudoTerminal(slave);
    ASSERT_GE(master, 0);
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    const std::string dir = makeTempDir();
    const std::string record = dir + "/session.rec";
    const std::string report = dir + "/report.json";
    ChildProcess host;
    RunCleanup cleanup{host, dir};
    host = startChild({PATREV_HOST_EXE, std::string("--refresh=") + c.refresh, "--serial=" + slave,
                       "--record=" + record, "--report=" + report, "--", "-width", "640", "-height",
                       "480", "-period", "20"},
                      patrevEnvironment(server), dir);
    ASSERT_TRUE(waitForRecord(record, StartSeconds, [](const RecordState &state) {
        return state.lastLoad >= 10;
    })) << readFile(host.errorFile);
    long sent = 0;
    for (const std::string &bytes : c.writes) {
        if (c.paced) {
            ASSERT_TRUE(sendAt9600Baud(master, bytes));
        } else {
            writeAll(master, bytes);
        }
        sent += static_cast<long>(bytes.size());
    }
    // every byte read, and one frame for each line after the last one
    const long lines = static_cast<long>(linesOf(c.writes).size());
    // For four lines whose last byte came at frame 100, the wait ends once frame 115 is loaded.
    // Escape sent earlier could end the run with lines still waiting.
    ASSERT_TRUE(waitForRecord(record, StartSeconds, [&](const RecordState &state) {
        return state.serialBytes >= sent && state.lastLoad > state.lastSerialFrame + lines + 10;
    })) << readFile(host.errorFile);
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(waitChild(host, EndSeconds, status)) << "patrev did not end after Escape";
    ASSERT_EQ(status, 0) << readFile(host.errorFile);
    // Closed only after patrev has ended, since closing the master hangs up the slave side.
    close(master);

    const nlohmann::json json = nlohmann::json::parse(readFile(report));
    EXPECT_EQ(json["serial"]["bytes_lost"], 0);
    EXPECT_EQ(json["serial"]["bytes_received"], sent);
    EXPECT_TRUE(json["remote_lines_dropped"].empty()) << json["remote_lines_dropped"].dump();
    std::vector<std::string> received;
    for (const nlohmann::json &input : json["stimulus_inputs"]) {
        if (input.contains("serial")) {
            received.push_back(input["serial"]);
        }
    }
    // Comparing whole vectors checks text, order and count together, so a repeated line fails as
    // well as a missing one.
    EXPECT_EQ(received, linesOf(c.writes));
    EXPECT_EQ(readFile(host.errorFile).find("damaged"), std::string::npos)
        << readFile(host.errorFile);

    const std::string replayDir = makeTempDir();
    ChildProcess replay = startChild({PATREV_SIM_EXE, "--replay", record}, {}, replayDir);
    ASSERT_TRUE(waitChild(replay, 120, status));
    EXPECT_EQ(status, 0) << readFile(replay.errorFile);
    removeDir(replayDir);
}

INSTANTIATE_TEST_SUITE_P(
    PseudoTerminal, RemoteLines,
    testing::Values(
        LinesCase{"TheFourPrintfLinesOfTheDocs",
                  "60",
                  {"pattern 6\r", "draw\r", "fixcolor 5\r", "period 50\r"},
                  false},
        LinesCase{"ThreeLinesInOneWriteThenOneMore",
                  "60",
                  {"period 36\ronset 12\rmode 1\r", "fixcolor 3\r"},
                  false},
        LinesCase{"ABatchOf1000Bytes", "60", {batchOf1000Bytes()}, false},
        LinesCase{"ThePlannersLinesPacedAt9600BaudAt50Hz", "50", {planned("30", "10")}, true},
        LinesCase{"ThePlannersLinesPacedAt9600BaudAt60Hz", "60", {planned("36", "12")}, true}),
    [](const testing::TestParamInfo<LinesCase> &info) { return std::string(info.param.name); });

}  // namespace
