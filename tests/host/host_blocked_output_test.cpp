// patrev under a private Xvfb while what it writes to takes nothing: standard error as a terminal
// stopped by Ctrl-S or as a pipe nobody reads, a record or report on a disk that fills up, a
// record whose reader goes away at the end, a second signal during the end. The stimulus goes
// on, a signal ends the run, and every copy of the report states the run as it was.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/host/xvfb_harness.h"
#include "tests/support/escaped_text.h"
#include "tests/support/stopped_fifo.h"
#include "tests/support/text_lines.h"

namespace {

const double EndSeconds = 15;  // far above the end's own bounds, far below a hang

std::vector<std::string> filesIn(const std::string &dir) {
    std::vector<std::string> names;
    DIR *folder = opendir(dir.c_str());
    for (dirent *entry = folder != nullptr ? readdir(folder) : nullptr; entry != nullptr;
         entry = readdir(folder)) {
        names.emplace_back(entry->d_name);
    }
    if (folder != nullptr) {
        closedir(folder);
    }
    return names;
}

// Standard error as the operator may leave it: a terminal after Ctrl-S, or a full pipe.
struct BlockedCase {
    const char *name;
    bool terminal;
};

class BlockedRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << "Xvfb did not start";
        dir = makeTempDir();
        triggerFile = dir + "/trigger";
        report = dir + "/report.json";
        com1 = openPseudoTerminal(com1Slave);
        ASSERT_GE(com1, 0);
    }
    void TearDown() override {
        killChild(child);
        if (terminal >= 0) {
            close(terminal);
        }
        if (terminalSlave >= 0) {
            close(terminalSlave);
        }
        close(com1);
        removeDir(dir);
    }
    // Standard error blocked before patrev starts: every write to it waits from its first.
    void blockStandardError(bool asTerminal) {
        if (!asTerminal) {
            pipe.reset(new StoppedFifo(dir + "/stderr", 0));
            ASSERT_GE(pipe->reader, 0);
            pipe->fill();
            return;
        }
        std::string slave;
        terminal = openPseudoTerminal(slave);
        ASSERT_GE(terminal, 0);
        terminalSlave = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(terminalSlave, 0);
        termios line;
        ASSERT_EQ(tcgetattr(terminalSlave, &line), 0);
        line.c_iflag |= IXON;
        ASSERT_EQ(tcsetattr(terminalSlave, TCSANOW, &line), 0);
        ASSERT_EQ(write(terminal, "\x13", 1), 1);  // Ctrl-S, as typed
        // the terminal stopped: a write that cannot wait is refused
        ASSERT_TRUE(waitUntil([&] { return write(terminalSlave, ".", 1) < 0; }));
        ASSERT_EQ(symlink(slave.c_str(), (dir + "/stderr").c_str()), 0);
    }
    void start(const std::vector<std::string> &machine, const std::vector<std::string> &program) {
        std::vector<std::string> argv = {PATREV_HOST_EXE};
        argv.insert(argv.end(), machine.begin(), machine.end());
        argv.push_back("--");
        argv.insert(argv.end(), program.begin(), program.end());
        child = startChild(argv, patrevEnvironment(server), dir);
    }
    size_t triggerBytes() const { return readFile(triggerFile).size(); }
    bool running() { return child.pid > 0 && waitpid(child.pid, nullptr, WNOHANG) == 0; }
    // The signal, and the seconds until the process was gone.
    double endBy(int signal, int &status) {
        const double sent = nowSeconds();
        kill(child.pid, signal);
        if (!waitChild(child, EndSeconds, status)) {
            return -1;
        }
        return nowSeconds() - sent;
    }
    nlohmann::json reportJson() const {
        try {
            return nlohmann::json::parse(readFile(report));
        } catch (const nlohmann::json::exception &) {
            return nlohmann::json();
        }
    }

    XvfbServer server{1024, 768};
    std::string dir;
    std::string triggerFile;
    std::string report;
    int com1 = -1;
    std::string com1Slave;
    int terminal = -1;
    int terminalSlave = -1;
    std::unique_ptr<StoppedFifo> pipe;
    ChildProcess child;
};

class BlockedStandardError : public BlockedRun,
                             public ::testing::WithParamInterface<BlockedCase> {};

// With standard error blocked from the first line: the run starts, a remote resolution change
// mid-run opens the new mode without a stop in the triggers, and SIGTERM ends the run within
// the end's bound with the report file written and the text report said to be dropped.
TEST_P(BlockedStandardError, TheStimulusGoesOnAndASignalEndsItWithTheReportFile) {
    blockStandardError(GetParam().terminal);
    start({"--refresh=60", "--trigger-file=" + triggerFile, "--serial=" + com1Slave,
           "--report=" + report},
          {"-period", "3", "-width", "640", "-height", "480"});
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= 60; }))
        << "no stimulus while standard error is blocked";
    const std::string change = "width 800\rdraw\r";
    ASSERT_EQ(write(com1, change.data(), change.size()), static_cast<ssize_t>(change.size()));
    const size_t before = triggerBytes();
    EXPECT_TRUE(waitUntil([&] { return triggerBytes() >= before + 120; }))
        << "the triggers stopped at the resolution change";
    int status = -1;
    const double took = endBy(SIGTERM, status);
    ASSERT_GE(took, 0) << "SIGTERM did not end the run";
    RecordProperty("end_seconds", std::to_string(took));
    printf("the end took %.2f s\n", took);
    EXPECT_EQ(status, 128 + SIGTERM);
    const nlohmann::json json = reportJson();
    ASSERT_TRUE(json.is_object()) << readFile(report);
    EXPECT_EQ(json["ended_by"], "signal SIGTERM");
    EXPECT_EQ(json["exit_status"], 128 + SIGTERM);
    EXPECT_EQ(json["text_report"], "dropped");
    EXPECT_EQ(json["display"]["image_width"], 800);
    bool changed = false;
    for (const auto &input : json["stimulus_inputs"]) {
        changed = changed || (input.contains("serial") && input["serial"] == "width 800");
    }
    EXPECT_TRUE(changed) << json["stimulus_inputs"];
    for (const std::string &name : filesIn(dir)) {
        EXPECT_EQ(name.rfind("report.json.", 0), std::string::npos) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, BlockedStandardError,
                         ::testing::Values(BlockedCase{"terminal_after_ctrl_s", true},
                                           BlockedCase{"full_pipe", false}),
                         [](const ::testing::TestParamInfo<BlockedCase> &info) {
                             return info.param.name;
                         });

const std::vector<std::string> Small3 = {"-period", "3", "-width", "640", "-height", "480"};

// The record's reader goes away during the end while standard error is held: the record has no
// end line, and the report does not call it complete.
TEST_F(BlockedRun, ARecordWhoseReaderGoesAwayDuringTheEndIsNotComplete) {
    blockStandardError(false);
    StoppedFifo record(dir + "/record", 4096);
    ASSERT_GE(record.reader, 0);
    start({"--refresh=100", "--trigger-file=" + triggerFile, "--record=" + record.path,
           "--report=" + report},
          Small3);
    ASSERT_TRUE(waitUntil([&] {
        record.drain();
        return triggerBytes() >= 100;
    }));
    record.fill();  // the end's lines wait in the writer
    kill(child.pid, SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return server.mappedTopWindows() == 0; }, EndSeconds));
    record.goAway();
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status));
    EXPECT_EQ(status, 128 + SIGTERM);
    const nlohmann::json json = reportJson();
    ASSERT_TRUE(json.is_object()) << readFile(report);
    EXPECT_FALSE(json["record"]["complete"].get<bool>()) << json["record"];
    EXPECT_GT(json["record"]["incomplete_from_frame"].get<uint64_t>(), 0u);
}

// A second signal while the end waits for a record that takes nothing: the end goes on to its
// bound, the report is whole, and no partial file is left beside it.
TEST_F(BlockedRun, ASecondSignalDuringTheEndLeavesTheReportWhole) {
    blockStandardError(false);
    StoppedFifo record(dir + "/record", 4096);
    ASSERT_GE(record.reader, 0);
    start({"--refresh=100", "--trigger-file=" + triggerFile, "--record=" + record.path,
           "--report=" + report},
          Small3);
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= 100; }));  // the record stalls
    kill(child.pid, SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return server.mappedTopWindows() == 0; }, EndSeconds));
    ASSERT_TRUE(running()) << "the end was over before the second signal";
    kill(child.pid, SIGINT);
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status));
    EXPECT_EQ(status, 128 + SIGTERM);
    const nlohmann::json json = reportJson();
    ASSERT_TRUE(json.is_object()) << readFile(report);
    EXPECT_EQ(json["ended_by"], "signal SIGTERM");
    EXPECT_FALSE(json["record"]["complete"].get<bool>());
    for (const std::string &name : filesIn(dir)) {
        EXPECT_EQ(name.rfind("report.json.", 0), std::string::npos) << name;
    }
}

// Two signals at once: whether the second comes before the end began (the process ends at
// once) or during it (the end goes on), no partial report is left, and a report there is whole.
TEST_F(BlockedRun, TwoSignalsAtOnceLeaveNoPartialReport) {
    start({"--refresh=100", "--trigger-file=" + triggerFile, "--report=" + report}, Small3);
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= 30; })) << readFile(child.errorFile);
    kill(child.pid, SIGTERM);
    kill(child.pid, SIGINT);
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status));
    for (const std::string &name : filesIn(dir)) {
        EXPECT_EQ(name.rfind("report.json.", 0), std::string::npos) << name;
    }
    if (access(report.c_str(), F_OK) == 0) {
        EXPECT_EQ(status, 128 + SIGTERM);
        EXPECT_TRUE(reportJson().is_object()) << readFile(report);
    }
}

// The report file's folder goes away after the text report and the record's copy are out (its
// rename held until then): the exit status becomes 1, the notice after the text report corrects
// its 0, and the record's copy said beforehand what such a failure makes the status.
TEST_F(BlockedRun, AReportFileLostAfterTheRecordEndedIsToldInEveryCopy) {
    const std::string folder = dir + "/reports";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    report = folder + "/report.json";
    const std::string recordFile = dir + "/session.rec";
    const std::string hold = dir + "/hold";
    std::ofstream(hold).put('x');
    std::vector<std::string> environment = patrevEnvironment(server);
    environment.insert(
        environment.end(),
        {std::string("LD_PRELOAD=") + PATREV_HELD_OPEN, "PATREV_TEST_HELD_RENAME=" + report,
         "PATREV_TEST_HOLD=" + hold, "ASAN_OPTIONS=verify_asan_link_order=0"});
    std::vector<std::string> argv = {
        PATREV_HOST_EXE,          "--refresh=100",      "--trigger-file=" + triggerFile,
        "--record=" + recordFile, "--report=" + report, "--"};
    argv.insert(argv.end(), Small3.begin(), Small3.end());
    child = startChild(argv, environment, dir);
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= 30; })) << readFile(child.errorFile);
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    ASSERT_TRUE(waitUntil(
        [&] {
            return readFile(child.errorFile).find("ended by Escape, exit status 0\n") !=
                   std::string::npos;
        },
        EndSeconds))
        << readFile(child.errorFile);
    for (const std::string &name : filesIn(folder)) {
        if (name != "." && name != "..") {
            ASSERT_EQ(unlink((folder + "/" + name).c_str()), 0) << name;
        }
    }
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    ASSERT_EQ(unlink(hold.c_str()), 0);
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status));
    EXPECT_EQ(status, 1);
    const std::string errors = readFile(child.errorFile);
    EXPECT_NE(errors.find("cannot write the report file " + report +
                          ": No such file or directory: the exit status is 1, not the 0 the "
                          "report above gives\n"),
              std::string::npos)
        << errors;
    std::vector<std::string> copy;
    for (const std::string &line : textLines(readFile(recordFile))) {
        if (line.rfind("report ", 0) == 0) {
            copy.push_back(unescapeBytes(line.substr(7)));
        }
    }
    ASSERT_GE(copy.size(), 2u) << readFile(recordFile);
    EXPECT_EQ(copy[copy.size() - 2], "  ended by Escape, exit status 0");
    EXPECT_EQ(copy.back(), "  the report file " + report +
                               " is finished after this record's end: if it cannot be, the exit "
                               "status is 1");
    EXPECT_EQ(textLines(readFile(recordFile)).back().rfind("end ", 0), 0u);
}

// A small tmpfs of the test's own, filled while patrev writes to it (root only).
class FullDisk : public BlockedRun {
protected:
    void SetUp() override {
        BlockedRun::SetUp();
        disk = dir + "/disk";
        ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
        if (mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0) {
            rmdir(disk.c_str());
            disk.clear();
            GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
        }
    }
    void TearDown() override {
        killChild(child);
        if (!disk.empty()) {
            umount2(disk.c_str(), MNT_DETACH);
        }
        BlockedRun::TearDown();
    }
    // Takes what room is left, as another program would.
    void fill() {
        std::ofstream filler(disk + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size())) {
        }
    }
    std::string disk;
};

// The record's disk fills: the frame named incomplete is the first whose lines are not wholly in
// the file, not one a write earlier.
TEST_F(FullDisk, TheRecordIsIncompleteFromTheFirstFrameReallyMissing) {
    const std::string recordFile = disk + "/session.rec";
    start({"--refresh=100", "--trigger-file=" + triggerFile, "--record=" + recordFile,
           "--report=" + report},
          Small3);
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= 50; })) << readFile(child.errorFile);
    fill();
    ASSERT_TRUE(waitUntil([&] {
        return readFile(child.errorFile).find("cannot write the record") != std::string::npos;
    })) << readFile(child.errorFile);
    int status = -1;
    ASSERT_GE(endBy(SIGTERM, status), 0);
    EXPECT_EQ(status, 128 + SIGTERM);
    const nlohmann::json json = reportJson();
    ASSERT_TRUE(json.is_object()) << readFile(report);
    ASSERT_FALSE(json["record"]["complete"].get<bool>());
    const uint64_t from = json["record"]["incomplete_from_frame"].get<uint64_t>();
    uint64_t lastFrameWhole = 0;
    const std::string text = readFile(recordFile);
    const std::string whole = text.substr(0, text.rfind('\n') + 1);
    for (const std::string &line : textLines(whole)) {
        for (const char *kind : {"load ", "lpt ", "picture "}) {
            if (line.rfind(kind, 0) == 0) {
                lastFrameWhole = std::stoull(line.substr(strlen(kind)));
            }
        }
    }
    // every frame before it is in the file, and nothing after it
    EXPECT_GE(lastFrameWhole + 1, from);
    EXPECT_LE(lastFrameWhole, from);
    EXPECT_NE(readFile(child.errorFile).find("incomplete from frame " + std::to_string(from)),
              std::string::npos)
        << readFile(child.errorFile);
}

// The report's disk fills: the exit status is 1, and every copy of the report says 1.
TEST_F(FullDisk, AReportFileThatCannotBeWrittenGivesItsStatusToEveryCopy) {
    report = disk + "/report.json";
    const std::string recordFile = dir + "/session.rec";
    start({"--refresh=100", "--trigger-file=" + triggerFile, "--record=" + recordFile,
           "--report=" + report},
          Small3);
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= 50; })) << readFile(child.errorFile);
    fill();
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status));
    EXPECT_EQ(status, 1);
    const std::string errors = readFile(child.errorFile);
    EXPECT_NE(errors.find("cannot write the report file " + report), std::string::npos) << errors;
    EXPECT_NE(errors.find("ended by Escape, exit status 1\n"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("exit status 0"), std::string::npos) << errors;
    bool copied = false;
    for (const std::string &line : textLines(readFile(recordFile))) {
        if (line.rfind("report ", 0) == 0) {
            const std::string said = unescapeBytes(line.substr(7));
            EXPECT_EQ(said.find("exit status 0"), std::string::npos) << said;
            copied = copied || said == "  ended by Escape, exit status 1";
        }
    }
    EXPECT_TRUE(copied) << readFile(recordFile);
    for (const std::string &name : filesIn(disk)) {
        EXPECT_EQ(name.rfind("report.json", 0), std::string::npos) << name;
    }
}

}  // namespace
