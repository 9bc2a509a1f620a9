// patrev's end and its report under a private Xvfb when what it writes to stops taking bytes:
// standard error in a full FIFO nobody reads while the record's reader goes away, a record
// target that takes no lines at the end; and the report of a run whose paths are long and not
// UTF-8, with the fields a laboratory keeps.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/xvfb_harness.h"
#include "tests/support/escaped_text.h"
#include "tests/support/json_bytes.h"
#include "tests/support/stopped_fifo.h"
#include "tests/support/text_lines.h"

namespace {

const double EndSeconds = 15;  // the end's own bounds are a few seconds

const std::vector<std::string> Small3 = {"-period", "3", "-width", "640", "-height", "480"};

class ReportRuns : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << "Xvfb did not start";
        dir = makeTempDir();
        triggerFile = dir + "/trigger";
    }
    void TearDown() override {
        killChild(child);
        removeDir(dir);
    }
    // patrev with its output in dir: a FIFO made there as "stderr" is its standard error.
    void start(const std::vector<std::string> &machine,
               const std::vector<std::string> &environment = {}) {
        std::vector<std::string> argv = {PATREV_HOST_EXE};
        argv.insert(argv.end(), machine.begin(), machine.end());
        argv.push_back("--");
        argv.insert(argv.end(), Small3.begin(), Small3.end());
        std::vector<std::string> variables = patrevEnvironment(server);
        variables.insert(variables.end(), environment.begin(), environment.end());
        child = startChild(argv, variables, dir);
    }
    size_t triggerBytes() const { return readFile(triggerFile).size(); }
    bool running() { return child.pid > 0 && waitpid(child.pid, nullptr, WNOHANG) == 0; }
    XvfbServer server{640, 480};
    std::string dir;
    std::string triggerFile;
    ChildProcess child;
};

// The record's writer fails while standard error blocks: the frames and their trigger bytes go
// on, and the failure's notice waits on its own thread.
TEST_F(ReportRuns, ARecordThatFailsWhileStandardErrorIsBlockedNeverStopsTheStimulus) {
    StoppedFifo stderrFifo(dir + "/stderr", 0);
    StoppedFifo record(dir + "/record", 0);
    ASSERT_GE(stderrFifo.reader, 0);
    ASSERT_GE(record.reader, 0);
    start({"--refresh=100", "--trigger-file=" + triggerFile, "--record=" + record.path});
    std::string errors;
    ASSERT_TRUE(waitUntil([&] {
        errors += stderrFifo.drain();
        record.drain();
        return triggerBytes() >= 50;
    })) << errors;
    stderrFifo.fill();
    record.goAway();
    const size_t before = triggerBytes();
    const bool wentOn = waitUntil([&] { return triggerBytes() >= before + 200; });
    // standard error read again: the notice and the report come through
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            errors += stderrFifo.drain();
            usleep(5000);
        }
    });
    kill(child.pid, SIGTERM);
    int status = -1;
    const bool ended = waitChild(child, EndSeconds, status);
    done = true;
    reader.join();
    errors += stderrFifo.drain();
    EXPECT_TRUE(wentOn) << "no trigger byte for long after the record's reader went away";
    ASSERT_TRUE(ended);
    EXPECT_EQ(status, 128 + SIGTERM);
    size_t notices = 0;
    for (const std::string &line : textLines(errors)) {
        notices += line.find("cannot write the record " + record.path) != std::string::npos;
    }
    EXPECT_EQ(notices, 1u) << errors;
    EXPECT_NE(errors.find("the record is incomplete from frame"), std::string::npos) << errors;
}

// Standard error that nobody reads at the end: the report file is written and the run ends.
TEST_F(ReportRuns, AStandardErrorNobodyReadsDoesNotHoldUpTheEnd) {
    StoppedFifo stderrFifo(dir + "/stderr", 0);
    ASSERT_GE(stderrFifo.reader, 0);
    const std::string report = dir + "/report.json";
    start({"--refresh=100", "--trigger-file=" + triggerFile, "--report=" + report});
    ASSERT_TRUE(waitUntil([&] {
        stderrFifo.drain();
        return triggerBytes() >= 50;
    }));
    stderrFifo.fill();
    kill(child.pid, SIGTERM);
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status)) << "the end waited for standard error";
    EXPECT_EQ(status, 128 + SIGTERM);
    nlohmann::json json;
    ASSERT_NO_THROW(json = nlohmann::json::parse(readFile(report)));
    EXPECT_EQ(json["ended_by"], "signal SIGTERM");
}

// A record target that takes nothing (a reader that stopped, a hung disk): the end gives the
// screen back at once, waits a bounded time and says from which frame the record is incomplete.
TEST_F(ReportRuns, ARecordTargetThatBlocksEndsTheRunInBoundedTimeAndIsReportedIncomplete) {
    StoppedFifo record(dir + "/record", 4096);
    ASSERT_GE(record.reader, 0);
    const std::string report = dir + "/report.json";
    start({"--refresh=100", "--trigger-file=" + triggerFile, "--record=" + record.path,
           "--report=" + report});
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= 150; })) << readFile(child.errorFile);
    ASSERT_EQ(server.mappedTopWindows(), 1);
    kill(child.pid, SIGTERM);
    bool stillRunning = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            stillRunning = running();
            return server.mappedTopWindows() == 0;
        },
        EndSeconds));
    EXPECT_TRUE(stillRunning) << "the window went only with the process";
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status)) << "the end waited for the record";
    EXPECT_EQ(status, 128 + SIGTERM);
    const std::string errors = readFile(child.errorFile);
    nlohmann::json json;
    ASSERT_NO_THROW(json = nlohmann::json::parse(readFile(report))) << readFile(report);
    EXPECT_FALSE(json["record"]["complete"].get<bool>());
    // the record's waits are not standard error's: it took the whole text
    EXPECT_EQ(json["text_report"], "written");
    const uint32_t from = json["record"]["incomplete_from_frame"].get<uint32_t>();
    EXPECT_GT(from, 0u);
    EXPECT_NE(errors.find("WARNING: incomplete from frame " + std::to_string(from)),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find(": complete"), std::string::npos) << errors;
    // every frame before the one named is in what the reader holds
    long lastLoad = -1;
    for (const std::string &line : textLines(record.drain())) {
        if (line.rfind("load ", 0) == 0) {
            lastLoad = std::stol(line.substr(5));
        }
    }
    EXPECT_GE(lastLoad + 1, static_cast<long>(from));
}

// A trigger file of over 500 bytes of path with a byte that is not UTF-8: the JSON is valid and
// gives the path back, the text and the record's report lines hold all of it.
TEST_F(ReportRuns, LongPathsThatAreNotUtf8AreWholeInEveryFormOfTheReport) {
    std::string folder = dir + "/" + std::string(250, 'a');
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    folder += "/" + std::string(250, 'b') + "\xE9";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string trigger = folder + "/trig\xFF";
    const std::string report = dir + "/report.json";
    const std::string recordFile = dir + "/session.rec";
    // a laboratory two and a half hours east of UTC: the offset's sign and minutes show
    start({"--refresh=100", "--trigger-file=" + trigger, "--record=" + recordFile,
           "--report=" + report},
          {"TZ=LAB-02:30"});
    ASSERT_TRUE(waitUntil([&] { return readFile(trigger).size() >= 20; }))
        << readFile(child.errorFile);
    ASSERT_TRUE(server.sendKeys({"plus", "Escape"}));
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status));
    EXPECT_EQ(status, 0);
    const std::string errors = readFile(child.errorFile);

    nlohmann::json json;
    ASSERT_NO_THROW(json = nlohmann::json::parse(readFile(report))) << readFile(report);
    EXPECT_EQ(json["version"], 3);
    ASSERT_EQ(json["triggers"].size(), 1u);
    EXPECT_EQ(jsonBytes(json["triggers"][0]["device"]), trigger);
    EXPECT_EQ(jsonBytes(json["record"]["file"]), recordFile);
    EXPECT_TRUE(json["record"]["complete"].get<bool>());
    // the laboratory's fields
    const std::string started = json["started"].get<std::string>();
    EXPECT_EQ(started.size(), 20u) << started;
    EXPECT_EQ(started.back(), 'Z');
    EXPECT_FALSE(json["patrev_version"].get<std::string>().empty());
    EXPECT_EQ(json["arguments"].get<std::vector<std::string>>(), Small3);
    std::vector<std::string> settings;
    for (const auto &setting : json["machine_settings"]) {
        settings.push_back(jsonBytes(setting));
    }
    EXPECT_EQ(settings, (std::vector<std::string>{"--refresh=100", "--trigger-file=" + trigger,
                                                  "--record=" + recordFile, "--report=" + report}));
    EXPECT_FALSE(json["realtime"]["asked"].get<bool>());
    EXPECT_TRUE(json["realtime"]["policy_asked"].is_null());
    EXPECT_EQ(json["realtime"]["policy"], "SCHED_OTHER");
    EXPECT_EQ(json["notices_dropped"], 0);
    // the stimulus at start: the arguments over the program's defaults (fixsize 0: not given)
    EXPECT_EQ(json["stimulus_at_start"], nlohmann::json::parse(R"({"width": 640, "height": 480,
        "pattern": 1, "size": 45, "mode": 0, "fixsize": 0, "fixcolor": 4, "period": 3,
        "onsetwidth": 4})"));
    // the fixation key read, with its frame, before Escape
    const auto &inputs = json["stimulus_inputs"];
    ASSERT_EQ(inputs.size(), 2u) << inputs;
    EXPECT_EQ(inputs[0]["key"], '+');
    EXPECT_EQ(inputs[1]["key"], 27);
    EXPECT_GT(inputs[0]["frame"].get<uint64_t>(), 0u);
    EXPECT_LE(inputs[0]["frame"].get<uint64_t>(), inputs[1]["frame"].get<uint64_t>());
    // the end, in the same form as the start, and the run's length
    const std::string ended = json["ended"].get<std::string>();
    EXPECT_EQ(ended.size(), 20u) << ended;
    EXPECT_GE(ended, started);
    EXPECT_GT(json["duration_s"].get<double>(), 0.1);
    EXPECT_EQ(json["text_report"], "written");
    // the operator's copy: local times with their offset, the settings, the inputs counted
    EXPECT_TRUE(std::regex_search(
        errors, std::regex("\n  started \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0230, "
                           "ended \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0230, "
                           "[0-9]+\\.[0-9] s\n")))
        << errors;
    EXPECT_NE(errors.find("\n  arguments: -period 3 -width 640 -height 480\n"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("\n  machine settings: --refresh=100 --trigger-file="), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("\n  stimulus at start: width 640, height 480, pattern 1,"),
              std::string::npos)
        << errors;
    EXPECT_NE(
        errors.find("\n  inputs: 2 (2 keys, 0 remote lines), by frame and time since the start:\n"),
        std::string::npos)
        << errors;

    // the text: the trigger's line whole, the next line a line of its own
    const std::string line = "  trigger " + trigger + " (file): ";
    const size_t at = errors.find(line);
    ASSERT_NE(at, std::string::npos) << errors;
    const std::string rest =
        errors.substr(at + line.size(), errors.find('\n', at) - at - line.size());
    EXPECT_NE(rest.find(" written, 0 failed"), std::string::npos) << rest;
    // the record's report lines
    bool recorded = false;
    for (const std::string &recordLine : textLines(readFile(recordFile))) {
        if (recordLine.rfind("report ", 0) == 0 &&
            unescapeBytes(recordLine.substr(7)).rfind(line, 0) == 0) {
            recorded =
                unescapeBytes(recordLine.substr(7)).find(" written, 0 failed") != std::string::npos;
        }
    }
    EXPECT_TRUE(recorded) << readFile(recordFile);
}

TEST_F(ReportRuns, AReportTargetThatIsADirectoryStopsTheRunBeforeTheScreenChanges) {
    start({"--report=" + dir});
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status));
    EXPECT_EQ(status, 1);
    EXPECT_NE(readFile(child.errorFile).find("cannot write the report file " + dir),
              std::string::npos)
        << readFile(child.errorFile);
    EXPECT_EQ(server.mappedTopWindows(), 0);
}

}  // namespace
