// The run report's file and the notices without a run: the target checked at start, the folder
// synchronised after the rename, notices that standard error did not take counted, a notice
// interrupted by a signal written whole.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/host.h"
#include "platform/desktop/notices.h"
#include "platform/desktop/pc_host.h"
#include "platform/desktop/run_report.h"
#include "platform/pc.h"
#include "tests/host/xvfb_harness.h"
#include "tests/support/stopped_fifo.h"

namespace {
// Tests the run report from its target check to its final write, and the notices sent to standard
// error. The fsync defined here takes the C library's place in this executable: it logs each path
// it can resolve and can be made to fail for folders. The file tests open a target in a temporary
// folder, prepare a draft in some cases, then write and read the result back. The others feed
// events into the process-wide report and examine its JSON and text, or block standard error,
// release it and search what came out. As that state outlives a test, several begin with
// reportRunStarted or measure from an earlier count.
std::mutex syncedLock;
std::vector<std::string> synced;  // what fsync was called on, in order
bool folderSyncFails = false;     // a folder's fsync fails with EIO (a disk going bad)
}  // namespace

// Every fsync of this executable, seen: the report's file and its folder.
extern "C" int fsync(int fd) {
    char path[4096];
    // A descriptor carries no name, but its link under /proc/self/fd gives the path it has at this
    // moment. A file synchronised before its rename is therefore logged under its temporary name.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    if (length > 0) {
        std::lock_guard<std::mutex> guard(syncedLock);
        // readlink writes no terminating zero, so the length it returned bounds the string. The
        // entry is made before the failure below, so a failed sync is logged too.
        synced.emplace_back(path, static_cast<size_t>(length));
        struct stat status;
        // Only folders fail: the report file's own sync must succeed for the write to get as far
        // as the rename.
        if (folderSyncFails && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
            errno = EIO;
            return -1;
        }
    }
    // The system call is made directly, because calling fsync by name would come straight back to
    // this function.
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

class ReportFile : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override {
        // One test takes write permission off the folder, and without it the entries inside could
        // not be removed.
        chmod(dir.c_str(), 0700);
        removeDir(dir);
    }
    std::string dir;
};

TEST_F(ReportFile, IsSynchronisedWithItsFolderAfterTheRename) {
    const std::string path = dir + "/report.json";
    std::string error;
    ASSERT_TRUE(reportFileOpen(path, error)) << error;
    {
        // Clearing after the open leaves only the syncs made by the write itself in the log.
        std::lock_guard<std::mutex> guard(syncedLock);
        synced.clear();
    }
    ASSERT_EQ(reportFileWrite(ReportEnd{"Escape", 0}, error), ReportFileWritten) << error;
    std::vector<std::string> seen;
    {
        std::lock_guard<std::mutex> guard(syncedLock);
        seen = synced;
    }
    char resolved[4096];
    // The links under /proc show paths with symbolic links resolved, so the folder has to be
    // resolved the same way before the two are compared.
    ASSERT_NE(realpath(dir.c_str(), resolved), nullptr);
    ASSERT_EQ(seen.size(), 2u);
    // The dot after the name matters: it matches a temporary name such as report.json.abc but not
    // report.json itself, which shows that the contents were synchronised before the file got its
    // final name.
    EXPECT_EQ(seen[0].rfind(std::string(resolved) + "/report.json.", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1], resolved);
    EXPECT_NO_THROW(nlohmann::json::parse(readFile(path)));
}

// The rename went through and only the folder's sync failed: the file is there and whole, and
// the failure is named as the folder's, not as a report that could not be written.
TEST_F(ReportFile, AFolderSyncThatFailsAfterTheRenameIsToldApart) {
    const std::string path = dir + "/report.json";
    std::string error;
    ASSERT_TRUE(reportFileOpen(path, error)) << error;
    const ReportEnd end{"Escape", 0};
    // The draft is made before failures are switched on, so the error can only come from the
    // write.
    ASSERT_TRUE(reportFilePrepare(end, error)) << error;
    folderSyncFails = true;
    const ReportFileResult result = reportFileWrite(end, error);
    // Reset before the first expectation, as the flag is shared by the whole process and would
    // fail folder syncs in later tests.
    folderSyncFails = false;
    EXPECT_EQ(result, ReportFileFolderNotSynced);
    EXPECT_EQ(error, strerror(EIO));
    nlohmann::json json;
    ASSERT_NO_THROW(json = nlohmann::json::parse(readFile(path)));
    EXPECT_EQ(json["exit_status"], 0);
}

// The draft takes the disk's room first; the JSON written over it is the last one, whole, with
// none of the draft's padding left.
TEST_F(ReportFile, TheJsonReplacesItsDraftExactly) {
    const std::string path = dir + "/report.json";
    std::string error;
    ASSERT_TRUE(reportFileOpen(path, error)) << error;
    // 143 is 128 + 15, the usual exit status for a process ended by SIGTERM.
    ReportEnd end{"signal SIGTERM", 143};
    ASSERT_TRUE(reportFilePrepare(end, error)) << error;
    // Changing the end after the draft makes the final JSON differ from what was prepared, so a
    // draft left in place would show.
    end.textReport = "cut";
    ASSERT_EQ(reportFileWrite(end, error), ReportFileWritten) << error;
    // Compared byte by byte, since a JSON parser accepts trailing white space and would not notice
    // leftover padding.
    EXPECT_EQ(readFile(path), reportJson(end));
    nlohmann::json json = nlohmann::json::parse(readFile(path));
    EXPECT_EQ(json["text_report"], "cut");
    EXPECT_EQ(json["version"], 3);
}

// One refused target and the obstacle that causes it. The two paths differ when the obstacle is a
// parent: FolderIsAFile makes a file at "plain" and then asks for "plain/report.json". The last
// field is a part of the expected error message.
struct TargetCase {
    const char *name;
    const char *target;  // under the test's folder
    const char *made;    // "dir", "fifo", "file" (made at "made_at") or ""
    const char *madeAt;
    const char *says;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const TargetCase &c, std::ostream *out) {
    *out << c.name;
}

// ReportFile already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ReportTarget : public ReportFile, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(ReportTarget, IsRefusedAtStartUnlessAFileCanBeThere) {
    const TargetCase &c = GetParam();
    const std::string made = dir + "/" + c.madeAt;
    if (std::string(c.made) == "dir") {
        ASSERT_EQ(mkdir(made.c_str(), 0755), 0);
    } else if (std::string(c.made) == "fifo") {
        ASSERT_EQ(mkfifo(made.c_str(), 0600), 0);
    } else if (std::string(c.made) == "file") {
        std::ofstream(made) << "kept\n";
    }
    std::string error;
    EXPECT_FALSE(reportFileOpen(dir + "/" + c.target, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    reportFileDiscard();
    // nothing left beside it
    std::vector<std::string> listing = {"sh", "-c", "ls -A " + dir + " > " + dir + "/.listing"};
    ChildProcess ls = startChild(listing, {}, dir);
    // Starts at a value that is no success, so a status that was not filled in cannot pass for
    // one.
    int status = -1;
    ASSERT_TRUE(waitChild(ls, 10, status));
    const std::string left = readFile(dir + "/.listing");
    EXPECT_EQ(left.find(".XXXXXX"), std::string::npos);
    // The trailing dot again: report.json itself may be there, as the directory or FIFO this case
    // made, and only temporary names beside it count as leftovers.
    EXPECT_EQ(left.find("report.json."), std::string::npos) << left;
}

// The last argument turns each case's name into the test's suffix, so the names must be unique and
// contain only letters and digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Targets, ReportTarget,
    ::testing::Values(TargetCase{"Directory", "report.json", "dir", "report.json", "directory"},
                      TargetCase{"TrailingSlash", "new/", "", "", "directory"},
                      TargetCase{"Fifo", "report.json", "fifo", "report.json", "not a regular"},
                      TargetCase{"NoFolder", "gone/report.json", "", "", "gone"},
                      TargetCase{"FolderIsAFile", "plain/report.json", "file", "plain", "plain"}),
    [](const ::testing::TestParamInfo<TargetCase> &info) { return info.param.name; });

TEST_F(ReportFile, AFolderThatCannotBeWrittenIsRefusedAtStart) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes any folder";
    }
    // Mode 0500 lets the owner list and enter the folder but not create a file in it. Root is not
    // held by these bits, hence the skip above.
    ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
    std::string error;
    EXPECT_FALSE(reportFileOpen(dir + "/report.json", error));
    EXPECT_NE(error.find("not writable"), std::string::npos) << error;
}

TEST(RunReport, ListsTheInputsThatChangeTheStimulusWithTheirFramesTimesAndKeyNames) {
    HostSettings settings;
    settings.programArguments = {"-period", "3"};
    settings.givenSettings = {"--refresh=100"};
    reportRunStarted(settings, 10);
    // Only the first byte arrives at frame 40 and the rest at 41, yet 40 is expected below: a line
    // carries the frame of its first byte. The line feed after the carriage return must not add an
    // empty entry.
    for (char byte : std::string("fixcolor 3\r\n")) {
        reportSerialByte(byte == 'f' ? 40 : 41, static_cast<uint8_t>(byte));
    }
    reportKey(57, '+');
    for (char byte : std::string("size 30\r")) {
        reportSerialByte(60, static_cast<uint8_t>(byte));
    }
    reportKey(61, 27);
    nlohmann::json report;
    ASSERT_NO_THROW(report = nlohmann::json::parse(reportJson(ReportEnd{"Escape", 0})));
    // the time since the start, in the order read
    double last = 0;
    // The times depend on the clock, so they are checked for order only and then erased through
    // the reference, which lets the remaining fields be compared exactly.
    for (nlohmann::json &input : report["stimulus_inputs"]) {
        ASSERT_TRUE(input["seconds"].is_number()) << input;
        EXPECT_GE(input["seconds"].get<double>(), last);
        last = input["seconds"].get<double>();
        input.erase("seconds");
    }
    EXPECT_EQ(report["stimulus_inputs"],
              nlohmann::json::parse(R"([{"frame": 40, "serial": "fixcolor 3"},
                                        {"frame": 57, "key": 43, "key_name": "+"},
                                        {"frame": 60, "serial": "size 30"},
                                        {"frame": 61, "key": 27, "key_name": "Escape"}])"));
    // In the text the seconds stand between the frame and the input, so each line is looked for in
    // two pieces around them.
    const std::string text = reportText(ReportEnd{"Escape", 0});
    for (const char *line : {"    frame 40, ", "s: remote \"fixcolor 3\"\n", "    frame 57, ",
                             "s: key + (43)\n", "s: key Escape (27)\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
    EXPECT_EQ(report["arguments"], nlohmann::json::parse(R"(["-period", "3"])"));
    EXPECT_EQ(report["machine_settings"], nlohmann::json::parse(R"(["--refresh=100"])"));
}

TEST(RunReport, WarnsOfDamagedRemoteLinesInItsFirstLineAndListsThemInTheFile) {
    struct Case {
        std::vector<std::string> lines;
        const char *warning;  // nullptr: none
    };
    const Case cases[] = {
        {{}, nullptr},
        {{"period 3ode 0"}, "WARNING: 1 remote line damaged on the line and not carried out"},
        {{"size 63", "fixcolorwidth 1280"},
         "WARNING: 2 remote lines damaged on the line and not carried out"},
    };
    for (const Case &c : cases) {
        // Starting a run anew for each case must empty the list of dropped lines: the third case
        // expects exactly two, not three.
        reportRunStarted(HostSettings{}, 10);
        uint64_t frame = 21;
        for (const std::string &line : c.lines) {
            reportLineDropped(frame++, line, 3);
        }
        const std::string text = reportText(ReportEnd{"Escape", 0});
        // Only the text up to the first line break is searched, so a warning further down does not
        // count.
        const std::string first = text.substr(0, text.find('\n'));
        if (c.warning == nullptr) {
            EXPECT_EQ(first.find("damaged"), std::string::npos) << first;
        } else {
            EXPECT_NE(first.find(c.warning), std::string::npos) << first;
        }
        nlohmann::json report;
        ASSERT_NO_THROW(report = nlohmann::json::parse(reportJson(ReportEnd{"Escape", 0})));
        ASSERT_EQ(report["remote_lines_dropped"].size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(report["remote_lines_dropped"][i]["frame"], 21 + i);
            EXPECT_EQ(report["remote_lines_dropped"][i]["received"], c.lines[i]);
            EXPECT_EQ(report["remote_lines_dropped"][i]["bytes_lost"], 3);
        }
    }
}

// Standard error into a FIFO whose pipe is full and whose reader reads nothing until released.
class BlockedStderr {
public:
    // Members are initialised in the order they are declared, and each needs the one before: the
    // folder holds the FIFO, and the FIFO is what standard error is blocked into. Keep path_,
    // fifo_ and saved_ in that order.
    BlockedStderr()
        : path_(makeTempDir()), fifo_(path_ + "/stderr", 0), saved_(blockStderrInto(fifo_)) {}
    // Releasing here restores standard error even when a failed ASSERT leaves the test early. It
    // comes before the FIFO and its folder go away.
    ~BlockedStderr() {
        release();
        fifo_.goAway();
        removeDir(path_);
    }
    // What standard error got, once every queued notice is written.
    std::string release() {
        // A negative descriptor means already released, so the destructor can call this again
        // after a test has done so.
        if (saved_ < 0) {
            return text_;
        }
        bool done = false;
        std::mutex lock;
        // Reading needs a thread of its own: the flush below waits for notices that cannot be
        // written until somebody makes room in the pipe.
        std::thread drainer([&] {
            for (;;) {
                char bytes[65536];
                const ssize_t n = read(fifo_.reader, bytes, sizeof bytes);
                std::lock_guard<std::mutex> guard(lock);
                if (n > 0) {
                    text_.append(bytes, static_cast<size_t>(n));
                } else if (done) {
                    return;
                }
                if (n <= 0) {
                    usleep(1000);
                }
            }
        });
        hostNoticesFlush();
        {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
        }
        drainer.join();
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        return text_;
    }

private:
    std::string path_;
    StoppedFifo fifo_;
    int saved_ = -1;
    std::string text_;
};

TEST(Notices, ThoseDroppedWhileStandardErrorIsBlockedAreCountedInTheReport) {
    // The counter runs for the whole process, so this test's share is the difference from here.
    const uint64_t before = hostNoticesDropped();
    BlockedStderr blocked;
    for (int i = 0; i < 400; ++i) {
        hostNotice("notice %d of a flood", i);
    }
    const uint64_t dropped = hostNoticesDropped() - before;
    // 400 - 256 - 1 = 143, so at most 257 of the notices may escape being dropped. It is a lower
    // bound, as more may be lost.
    EXPECT_GE(dropped, 400u - 256u - 1u);
    const ReportEnd end = {"Escape", 0};
    nlohmann::json report;
    ASSERT_NO_THROW(report = nlohmann::json::parse(reportJson(end)));
    // The report gives the process's total, not the difference computed above.
    EXPECT_EQ(report["notices_dropped"].get<uint64_t>(), hostNoticesDropped());
    EXPECT_NE(reportText(end).find("notices: " + std::to_string(hostNoticesDropped()) + " dropped"),
              std::string::npos)
        << reportText(end);
    const std::string got = blocked.release();
    EXPECT_NE(got.find("patrev: notice 0 of a flood\n"), std::string::npos);
}

TEST(Notices, EachDroppedRemoteLineIsToldOnceWithItsFrameAndWhatArrived) {
    reportRunStarted(HostSettings{}, 10);
    BlockedStderr blocked;
    // Seven bytes without a terminating zero, hence the explicit length. The last is unprintable:
    // the notice shows it as \x01, while the JSON must give back the raw byte.
    const char cut[] = {'s', 'i', 'z', 'e', ' ', '6', '\x01'};
    remoteLineDropped("period 3ode 0", 13);
    remoteLineDropped(cut, sizeof cut);
    const std::string got = blocked.release();
    EXPECT_NE(got.find("patrev: a remote line damaged on the line was not carried out at frame 0: "
                       "\"period 3ode 0\"\n"),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("\"size 6\\x01\"\n"), std::string::npos) << got;
    hostTakeRunEvents();  // as the machine does before its next record line
    nlohmann::json report;
    ASSERT_NO_THROW(report = nlohmann::json::parse(reportJson(ReportEnd{"Escape", 0})));
    ASSERT_EQ(report["remote_lines_dropped"].size(), 2u);
    EXPECT_EQ(report["remote_lines_dropped"][1]["received"], std::string(cut, sizeof cut));
}

// The threads of this process that are blocked writing to standard error.
std::vector<long> threadsWritingStderr() {
    std::vector<long> writing;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return writing;
    }
    for (dirent *entry = readdir(tasks); entry != nullptr; entry = readdir(tasks)) {
        // Skips "." and ".."; the other entries are named by thread id.
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string call =
            readFile(std::string("/proc/self/task/") + entry->d_name + "/syscall");
        // The kernel's syscall file begins with the call's number in decimal and its arguments in
        // hexadecimal, and reads "running" for a thread that is not blocked. The space after 0x2
        // keeps descriptors such as 0x20 from matching.
        if (call.rfind(std::to_string(SYS_write) + " 0x2 ", 0) == 0) {
            writing.push_back(atol(entry->d_name));
        }
    }
    closedir(tasks);
    return writing;
}

// Empty, but needed: SIGUSR1 would end the process by default, and an ignored signal would not
// interrupt a write.
void onInterrupt(int) {}

TEST(Notices, ANoticeInterruptedByASignalIsWrittenWhole) {
    struct sigaction action = {};
    action.sa_handler = onInterrupt;  // no SA_RESTART: a blocked write ends with EINTR
    sigemptyset(&action.sa_mask);
    struct sigaction saved = {};
    sigaction(SIGUSR1, &action, &saved);
    // With its prefix and ending the notice is 13 + 3000 + 5 = 3018 bytes, below Linux's 4096-byte
    // limit for atomic pipe writes. A single write of it that is interrupted while blocked has put
    // nothing in the pipe.
    const std::string body(3000, 'n');
    BlockedStderr blocked;
    hostNotice("long %s end", body.c_str());
    // each time the notice thread is blocked in its write, a signal
    int sent = 0;
    const double deadline = nowSeconds() + 10;
    while (sent < 5 && nowSeconds() < deadline) {
        const std::vector<long> writing = threadsWritingStderr();
        for (long thread : writing) {
            // tgkill aims at the blocked thread itself; a signal sent to the process could be
            // taken by another thread and leave the write undisturbed.
            syscall(SYS_tgkill, getpid(), thread, SIGUSR1);
        }
        // Counts rounds in which a blocked writer was seen, not signals, so two writers in one
        // round still add 1.
        sent += writing.empty() ? 0 : 1;
        usleep(20000);
    }
    const std::string got = blocked.release();
    // The old action comes back only after the release, so a signal arriving late during the drain
    // still meets the empty handler.
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(sent, 5) << "the notice thread was never seen blocked in its write";
    EXPECT_NE(got.find("patrev: long " + body + " end\n"), std::string::npos)
        << got.size() << " bytes";
}

}  // namespace
