// A recording as a clinic runs it, under a private Xvfb: trigger codes on a trigger FIFO and on
// a pseudo-terminal standing in for a USB trigger interface, the fall to 0 timed as asked, a run
// that ends by itself after its stimuli, and the run's label in the record and both reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/record/session_record.h"
#include "tests/host/xvfb_harness.h"

namespace {

const double EndSeconds = 60;  // a whole run: generous for the sanitizer build beside this
// Long frames, so that a fall timed by the frames (at the next one, 40 ms after the code) stands
// apart from one timed as asked (10 or 12 ms), with room for a loaded machine's delays.
const int RefreshHz = 25;
const double EarlyMs = 3.0;
const double LateMs = 15.0;

double nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Arrival {
    uint8_t byte;
    double ms;
};

// Reads a descriptor on a thread of its own and stamps each byte as it comes.
class StampedReader {
public:
    explicit StampedReader(int fd) : fd_(fd), thread_([this] { run(); }) {}
    ~StampedReader() { stop(); }
    std::vector<Arrival> stop() {
        done_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return arrivals_;
    }

private:
    void run() {
        while (!done_) {
            pollfd wait = {fd_, POLLIN, 0};
            if (poll(&wait, 1, 5) <= 0) {
                continue;
            }
            uint8_t chunk[64];
            ssize_t got = read(fd_, chunk, sizeof chunk);
            double at = nowMs();
            for (ssize_t i = 0; i < got; ++i) {
                arrivals_.push_back({chunk[i], at});
            }
        }
    }
    int fd_;
    std::atomic<bool> done_{false};
    std::vector<Arrival> arrivals_;
    std::thread thread_;
};

// The trigger's far end: a FIFO read from before patrev opens it, or a pseudo-terminal.
struct Receiver {
    int fd = -1;
    std::string path;
    std::string setting;
    Receiver(bool serial, const std::string &dir) {
        if (serial) {
            fd = openPseudoTerminal(path, true);
            setting = "--trigger-serial=" + path;
        } else {
            path = dir + "/trigger";
            if (mkfifo(path.c_str(), 0600) == 0) {
                fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            }
            setting = "--trigger-file=" + path;
        }
    }
    ~Receiver() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

std::string bytesText(const std::vector<Arrival> &arrivals) {
    std::string text;
    for (const Arrival &a : arrivals) {
        text += std::to_string(a.byte) + " ";
    }
    return text;
}

struct CodeCase {
    const char *name;
    bool serial;
    std::vector<std::string> program;  // patrev's own arguments
    std::string codes;                 // --trigger-codes
    int holdMs;                        // 0: held to the next change
    int stopAfter;
    std::vector<uint8_t> expected;  // what the receiver gets, in order
    int lptFrames;                  // trigger bytes the program wrote: the first phase's, then each
                                    // stimulus's whole
    const char *stopped;            // the report's reason
};

void PrintTo(const CodeCase &c, std::ostream *out) {
    *out << c.name;
}

const std::vector<std::string> Reversal5 = {"-period", "5", "-width", "640", "-height", "480"};
const std::vector<std::string> Onset10 = {"-mode", "1",      "-period", "10",      "-onsetwidth",
                                          "3",     "-width", "640",     "-height", "480"};

class TriggerCodes : public ::testing::TestWithParam<CodeCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << "Xvfb did not start";
        dir = makeTempDir();
    }
    void TearDown() override { removeDir(dir); }
    XvfbServer server{640, 480};
    std::string dir;
};

// Each phase change sends the code of the phase that begins, the fall to 0 comes when asked and
// not at a frame, and the run ends by itself once the last stimulus is whole: the next one is
// never begun, on the screen or on the trigger.
TEST_P(TriggerCodes, MarkEveryStimulusAndTheRunStopsAfterTheLastIsWhole) {
    const CodeCase &c = GetParam();
    Receiver receiver(c.serial, dir);
    ASSERT_GE(receiver.fd, 0);
    StampedReader reader(receiver.fd);
    const std::string codes = c.codes + (c.holdMs > 0 ? "," + std::to_string(c.holdMs) : "");
    std::vector<std::string> argv = {PATREV_HOST_EXE,
                                     "--refresh=" + std::to_string(RefreshHz),
                                     receiver.setting,
                                     "--trigger-codes=" + codes,
                                     "--stop-after=" + std::to_string(c.stopAfter),
                                     "--record=" + dir + "/run.record",
                                     "--report=" + dir + "/report.json",
                                     "--"};
    argv.insert(argv.end(), c.program.begin(), c.program.end());
    ChildProcess child = startChild(argv, patrevEnvironment(server), dir);
    int status = -1;
    const bool ended = waitChild(child, EndSeconds, status);
    usleep(50000);  // the last bytes through the FIFO or the line
    std::vector<Arrival> got = reader.stop();
    const std::string errors = readFile(child.errorFile);
    ASSERT_TRUE(ended) << "the run did not stop by itself: " << errors;
    EXPECT_EQ(status, 0) << errors;

    std::vector<uint8_t> bytes;
    for (const Arrival &a : got) {
        bytes.push_back(a.byte);
    }
    EXPECT_EQ(bytes, c.expected) << bytesText(got);
    if (c.holdMs > 0 && bytes == c.expected) {
        std::vector<double> holds;
        for (size_t i = 1; i + 1 < got.size(); i += 2) {
            const double held = got[i + 1].ms - got[i].ms;
            EXPECT_LE(held, c.holdMs + LateMs) << "code " << int(got[i].byte) << " at byte " << i;
            holds.push_back(held);
        }
        // A code byte this reader takes late shortens that one hold as measured (a loaded
        // machine), so the early bound holds the median: a fall that comes early, or at once,
        // still fails it.
        ASSERT_FALSE(holds.empty());
        std::sort(holds.begin(), holds.end());
        EXPECT_GE(holds[holds.size() / 2], c.holdMs - EarlyMs) << bytesText(got);
    }

    // The record keeps the program's own level, one byte a frame, and names the codes.
    SessionRecord record;
    std::string error;
    ASSERT_EQ(readSessionRecord(dir + "/run.record", record, error), RecordRead) << error;
    int lpt = 0;
    for (const RecordEvent &event : record.events) {
        if (event.kind == RecordEvent::Lpt) {
            EXPECT_TRUE(event.value == 0 || event.value == 255) << int(event.value);
            ++lpt;
        }
    }
    EXPECT_EQ(lpt, c.lptFrames);
    ASSERT_EQ(record.header.triggers.size(), 1u);
    EXPECT_NE(record.header.triggers[0].find("codes " + c.codes), std::string::npos)
        << record.header.triggers[0];

    // the replay names the codes and runs the session, the pressed Escape included, equal
    ChildProcess replay = startChild({PATREV_SIM_EXE, "--replay", dir + "/run.record"}, {}, dir);
    int replayed = -1;
    ASSERT_TRUE(waitChild(replay, EndSeconds, replayed));
    const std::string replayErrors = readFile(replay.errorFile);
    EXPECT_EQ(replayed, 0) << replayErrors;
    EXPECT_NE(replayErrors.find(", codes " + c.codes), std::string::npos) << replayErrors;
    EXPECT_NE(replayErrors.find("the replay equals the record"), std::string::npos) << replayErrors;

    const nlohmann::json report = nlohmann::json::parse(readFile(dir + "/report.json"));
    EXPECT_EQ(report["ended_by"], c.stopped);
    EXPECT_EQ(report["stimuli"]["complete"], c.stopAfter);
    EXPECT_EQ(report["stimuli"]["started"], c.stopAfter);
    EXPECT_EQ(report["stimuli"]["stop_after_reached"], true);
    EXPECT_NE(errors.find(std::string("  ") + c.stopped + ", exit status 0"), std::string::npos)
        << errors;
}

INSTANTIATE_TEST_SUITE_P(Outputs, TriggerCodes,
                         ::testing::Values(CodeCase{"reversal_fifo_held",
                                                    false,
                                                    Reversal5,
                                                    "7,9",
                                                    0,
                                                    4,
                                                    // a held code falls to 0 at the end
                                                    {0, 7, 9, 7, 9, 0},
                                                    25,
                                                    "stopped after 4 reversals"},
                                           CodeCase{"reversal_fifo_fall",
                                                    false,
                                                    Reversal5,
                                                    "7,9",
                                                    12,
                                                    3,
                                                    {0, 7, 0, 9, 0, 7, 0},
                                                    20,
                                                    "stopped after 3 reversals"},
                                           CodeCase{"onset_fifo_fall",
                                                    false,
                                                    Onset10,
                                                    "11,12",
                                                    10,
                                                    2,
                                                    {0, 11, 0, 12, 0, 11, 0, 12, 0},
                                                    27,
                                                    "stopped after 2 onsets"},
                                           CodeCase{"reversal_interface_fall",
                                                    true,
                                                    Reversal5,
                                                    "200,100",
                                                    12,
                                                    2,
                                                    {0, 200, 0, 100, 0},
                                                    15,
                                                    "stopped after 2 reversals"},
                                           CodeCase{"onset_interface_held",
                                                    true,
                                                    Onset10,
                                                    "11,12",
                                                    0,
                                                    3,
                                                    {0, 11, 12, 11, 12, 11, 12, 0},
                                                    37,
                                                    "stopped after 3 onsets"},
                                           CodeCase{"onset_interface_one",
                                                    true,
                                                    Onset10,
                                                    "1,2",
                                                    10,
                                                    1,
                                                    {0, 1, 0, 2, 0},
                                                    17,
                                                    "stopped after 1 onset"}),
                         [](const ::testing::TestParamInfo<CodeCase> &info) {
                             return info.param.name;
                         });

// The run's own words, in Greek and German, as given: in the record's header, the text report
// and the JSON.
TEST(RunLabel, GoesIntoTheRecordAndBothReportsAsGiven) {
    XvfbServer server{640, 480};
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    const std::string dir = makeTempDir();
    const std::string label = "Ασθενής 17 · Müller, Auge links (OS) – Größe 60′";
    std::vector<std::string> argv = {PATREV_HOST_EXE,
                                     "--refresh=100",
                                     "--stop-after=1",
                                     "--label=" + label,
                                     "--record=" + dir + "/run.record",
                                     "--report=" + dir + "/report.json",
                                     "--"};
    argv.insert(argv.end(), Reversal5.begin(), Reversal5.end());
    ChildProcess child = startChild(argv, patrevEnvironment(server), dir);
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status));
    const std::string errors = readFile(child.errorFile);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_NE(errors.find("\n  label: " + label + "\n"), std::string::npos) << errors;
    const nlohmann::json report = nlohmann::json::parse(readFile(dir + "/report.json"));
    EXPECT_EQ(report["label"].get<std::string>(), label);
    SessionRecord record;
    std::string error;
    ASSERT_EQ(readSessionRecord(dir + "/run.record", record, error), RecordRead) << error;
    bool found = false;
    for (const std::string &setting : record.header.settings) {
        found = found || setting == "--label=" + label;
    }
    EXPECT_TRUE(found) << "the record's header lacks the label";
    // the Escape that ended it is told as the run's own
    EXPECT_NE(errors.find("key Escape (27), pressed by --stop-after"), std::string::npos) << errors;
    removeDir(dir);
}

// The station's line as the planner prints it, run by the shell: its triggers reach the station's
// output and its report and record are where the station keeps them, named from the label.
TEST(StationLine, RunAsPrintedSendsTheStationsTriggersAndFilesItsPapers) {
    XvfbServer server{640, 480};
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    const std::string dir = makeTempDir();
    ASSERT_EQ(mkdir((dir + "/reports").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/records").c_str(), 0700), 0);
    const std::string monitor = dir + "/station.monitor";
    {
        FILE *out = fopen(monitor.c_str(), "w");
        ASSERT_NE(out, nullptr);
        fprintf(out,
                "patrev-monitor 2\nname Lab 2\nresolution 640x480\nwidth-cm 32\nheight-cm 24\n"
                "display-refresh 100\ndistance-cm 100\ntrigger-file %s/triggers\n"
                "trigger-codes 3,5\nreport-folder %s/reports\nrecord-folder %s/records/\n",
                dir.c_str(), dir.c_str(), dir.c_str());
        fclose(out);
    }
    const std::string label = "P17 Auge rechts";
    int status = -1;
    ChildProcess planner = startChild({PATREV_PLAN_EXE, "--monitor", monitor, "--protocol",
                                       "reversal-large", "--label", label, "--stop-after", "3"},
                                      {}, dir);
    ASSERT_TRUE(waitChild(planner, EndSeconds, status));
    ASSERT_EQ(status, 0) << readFile(planner.errorFile);
    const std::string plan = readFile(planner.outputFile);
    const size_t at = plan.find("\n  patrev ");
    ASSERT_NE(at, std::string::npos) << plan;
    std::string line = plan.substr(at + 3, plan.find('\n', at + 3) - at - 3);
    EXPECT_NE(line.find(" '--label=" + label + "' "), std::string::npos) << line;
    // Xvfb reports no refresh rate, which --display-refresh insists on: the one change to the
    // line is a retrace clock at the same rate
    const std::string demand = "--display-refresh=100";
    ASSERT_NE(line.find(demand), std::string::npos) << line;
    line.replace(line.find(demand), demand.size(), "--refresh=100");
    line.replace(0, 6, PATREV_HOST_EXE);
    ChildProcess run = startChild({"sh", "-c", line}, patrevEnvironment(server), dir);
    ASSERT_TRUE(waitChild(run, EndSeconds, status));
    EXPECT_EQ(status, 0) << readFile(run.errorFile);
    // 2 reversals a second at 100 Hz: the first phase, then three reversals marked 3, 5, 3,
    // the last code held until the end leaves the line at 0
    EXPECT_EQ(readFile(dir + "/triggers"), std::string("\0\3\5\3\0", 5));
    std::vector<std::string> reports, records;
    for (const char *folder : {"/reports", "/records"}) {
        ChildProcess list = startChild({"ls", dir + folder}, {}, dir);
        ASSERT_TRUE(waitChild(list, EndSeconds, status));
        (folder[3] == 'p' ? reports : records).push_back(readFile(list.outputFile));
    }
    EXPECT_EQ(reports[0].rfind("P17_Auge_rechts-", 0), 0u) << reports[0];
    EXPECT_NE(reports[0].find(".report.json\n"), std::string::npos) << reports[0];
    EXPECT_EQ(records[0].rfind("P17_Auge_rechts-", 0), 0u) << records[0];
    EXPECT_NE(records[0].find(".record\n"), std::string::npos) << records[0];
    const std::string reportFile = dir + "/reports/" + reports[0].substr(0, reports[0].find('\n'));
    const nlohmann::json report = nlohmann::json::parse(readFile(reportFile));
    EXPECT_EQ(report["label"], label);
    EXPECT_EQ(report["ended_by"], "stopped after 3 reversals");
    removeDir(dir);
}

struct RefusedCase {
    const char *name;
    std::string setting;
    const char *says;
};

void PrintTo(const RefusedCase &c, std::ostream *out) {
    *out << c.name;
}

class ClinicSettings : public ::testing::TestWithParam<RefusedCase> {};

// A bad setting refuses the run before a window opens, naming what it wants.
TEST_P(ClinicSettings, RefuseBadValuesWithTheirMessage) {
    const RefusedCase &c = GetParam();
    const std::string dir = makeTempDir();
    ChildProcess child = startChild({PATREV_HOST_EXE, c.setting, "--", "-period", "5"},
                                    {"DISPLAY=:nonexistent"}, dir);
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status));
    EXPECT_EQ(status, 1);
    const std::string errors = readFile(child.errorFile);
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    removeDir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ClinicSettings,
    ::testing::Values(
        RefusedCase{"code_zero", "--trigger-codes=0,9", "--trigger-codes needs ON,OFF"},
        RefusedCase{"code_too_big", "--trigger-codes=7,256", "--trigger-codes needs ON,OFF"},
        RefusedCase{"one_code", "--trigger-codes=7", "--trigger-codes needs ON,OFF"},
        RefusedCase{"four_fields", "--trigger-codes=7,9,10,11", "--trigger-codes needs ON,OFF"},
        RefusedCase{"hold_zero", "--trigger-codes=7,9,0", "--trigger-codes needs ON,OFF"},
        RefusedCase{"hold_signed", "--trigger-codes=7,9,-5", "--trigger-codes needs ON,OFF"},
        RefusedCase{"stop_zero", "--stop-after=0", "--stop-after needs a number"},
        RefusedCase{"stop_words", "--stop-after=64x", "--stop-after needs a number"},
        RefusedCase{"label_broken_utf8", "--label=M\xfcller", "--label needs one line of UTF-8"},
        RefusedCase{"label_two_lines", "--label=OD\nOS", "--label needs one line of UTF-8"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

}  // namespace
