// patrev-sim's session records end to end: a scripted run recorded and replayed gives the same
// lines and pictures; records cut anywhere, altered or unwritable behave as documented.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/text_lines.h"

namespace {

const int StatusDiffers = 4;
const int StatusCut = 5;
const int StatusRunnerError = 2;

using Outcome = ProgramOutcome;

std::string slurp(const std::string &file) {
    return readWholeFile(file);
}

std::string scratch(const std::string &name) {
    return scratchPath("replay", name);
}

Outcome runSim(const std::vector<std::string> &arguments) {
    return runProgram(PATREV_SIM, arguments, "replay", "/dev/null");
}

void spill(const std::string &file, const std::string &text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// A scratch path with nothing there yet: records are never written over.
std::string fresh(const std::string &name) {
    const std::string path = scratch(name);
    std::remove(path.c_str());
    return path;
}

// The load and lpt lines of a record or a log, TIME_US left out.
std::vector<std::string> framesOf(const std::string &text) {
    std::vector<std::string> out;
    for (const std::string &line : textLines(text)) {
        if (line.rfind("load ", 0) != 0 && line.rfind("lpt ", 0) != 0) {
            continue;
        }
        std::istringstream in(line);
        std::string kind;
        std::string frame;
        std::string time;
        in >> kind >> frame >> time;
        std::string rest;
        std::getline(in, rest);
        out.push_back(kind + " " + frame + rest);
    }
    return out;
}

// A session that uses every kind of input: plain, colour and extended keys, every remote
// keyword, a resolution change, and a dartboard drawn while more commands arrive.
const std::vector<std::string> sessionScript = {
    "--frames", "400", "--pixel-ns", "20", "--at", "4:key:+", "--at", "6:key:r", "--at",
    "8:key:ext:3B", "--at", "10:key:d", "--at", "12:key:E", "--at", "14:key:-", "--at",
    "16:serial:mode 1\\rperiod 8\\ronset 3\\rfixcolor 2\\rfixsize 5\\r", "--at",
    "40:serial:pattern 6\\rsize 30\\rwidth 800\\rdraw\\r",
    // queued behind it, one line per frame: the later lines arrive while the 800x600 dartboard
    // of that draw is drawn
    "--at",
    "40:serial:xx\\rxx\\rxx\\rxx\\rxx\\rxx\\rxx\\rxx\\rxx\\rxx\\rxx\\rxx\\rxx\\rxx\\rxx\\rxx\\r"
    "xx\\rxx\\rxx\\rxx\\rheight 1024\\rdraw\\rmode 0\\rperiod 6\\r",
    "--at", "120:key:g", "--", "-period", "10"};

class RecordedSession : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = fresh("session.rec");
        log_ = scratch("recorded.log");
        std::vector<std::string> arguments = {"--record=" + record_, "--log", log_, "--at",
                                              "300:screen:" + scratch("recorded.png")};
        arguments.insert(arguments.end(), sessionScript.begin(), sessionScript.end());
        const Outcome run = runSim(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        text_ = slurp(record_);
    }
    std::string record_;
    std::string log_;
    std::string text_;
};

TEST_F(RecordedSession, ReplaysWithTheSameLinesAndTheSamePicture) {
    // One frame read more than its 16 bytes' worth at 9600 baud and 60 Hz: the bytes that
    // arrived during the dartboard's draw, more than one receive FIFO's worth.
    std::map<std::string, int> perFrame;
    for (const std::string &line : textLines(text_)) {
        if (line.rfind("serial ", 0) == 0) {
            perFrame[line.substr(7, line.find(' ', 7) - 7)] += 1;
        }
    }
    int most = 0;
    for (const auto &frame : perFrame) {
        most = std::max(most, frame.second);
    }
    ASSERT_GT(most, 32);
    const std::string replayLog = scratch("replay.log");
    const Outcome replay = runSim(
        {"--replay", record_, "--log", replayLog, "--at", "300:screen:" + scratch("replay.png")});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_NE(replay.err.find("the replay equals the record"), std::string::npos) << replay.err;
    const std::vector<std::string> recorded = framesOf(text_);
    EXPECT_EQ(framesOf(slurp(log_)), recorded);
    EXPECT_EQ(framesOf(slurp(replayLog)), recorded);
    EXPECT_GT(recorded.size(), 700u);
    const std::string picture = slurp(scratch("recorded.png"));
    ASSERT_FALSE(picture.empty());
    EXPECT_TRUE(picture == slurp(scratch("replay.png")));
}

TEST_F(RecordedSession, AReplayRecordedAgainIsTheSameSession) {
    const std::string again = fresh("again.rec");
    const Outcome replay = runSim({"--replay=" + record_, "--record", again});
    ASSERT_EQ(replay.status, 0) << replay.err;
    const std::string second = slurp(again);
    auto inputs = [](const std::string &text) {
        std::vector<std::string> out;
        for (const std::string &line : textLines(text)) {
            if (line.rfind("key ", 0) == 0 || line.rfind("serial ", 0) == 0 ||
                line.rfind("end ", 0) == 0 || line.rfind("argument ", 0) == 0 ||
                line.rfind("mode ", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    };
    EXPECT_EQ(inputs(second), inputs(text_));
    EXPECT_EQ(framesOf(second), framesOf(text_));
}

TEST(Replay, ARecordCutAtEveryLineBoundaryReplaysToThereAndSaysWhere) {
    // short enough to replay once per line: a key, an extended key, a command, Escape
    const std::string record = fresh("short.rec");
    const Outcome run = runSim({"--record", record, "--frames", "30", "--at", "4:key:+", "--at",
                                "5:key:ext:48", "--at", "6:serial:period 3\\rdraw\\r", "--",
                                "-width", "640", "-height", "480", "-period", "4"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> all = textLines(slurp(record));
    ASSERT_GT(all.size(), 60u);
    // from one line on: an empty file is no record cut off (status 2, "empty")
    std::string prefix = all[0] + "\n";
    for (size_t keep = 1; keep < all.size(); ++keep) {
        const std::string cut = scratch("cut.rec");
        spill(cut, prefix);
        const Outcome replay = runSim({"--replay", cut});
        EXPECT_EQ(replay.status, StatusCut) << keep << " lines: " << replay.err;
        EXPECT_NE(replay.err.find("line " + std::to_string(keep)), std::string::npos)
            << keep << " lines: " << replay.err;
        prefix += all[keep] + "\n";
    }
    const Outcome whole = runSim({"--replay", record});
    EXPECT_EQ(whole.status, 0) << whole.err;
}

TEST_F(RecordedSession, CutAtRandomBytesNeverDiffersAndNeverCrashes) {
    std::mt19937 random(20261222);
    std::uniform_int_distribution<size_t> at(1, text_.size() - 1);
    for (int i = 0; i < 24; ++i) {
        const size_t bytes = at(random);
        const std::string cut = scratch("cut.rec");
        spill(cut, text_.substr(0, bytes));
        const Outcome replay = runSim({"--replay", cut});
        EXPECT_EQ(replay.status, StatusCut) << bytes << " bytes: " << replay.err;
        if (text_[bytes - 1] != '\n') {
            EXPECT_NE(replay.err.find("incomplete line"), std::string::npos)
                << bytes << " bytes: " << replay.err;
        }
    }
}

// The record with one input line changed.
std::string altered(const std::string &text, const std::string &from, const std::string &to) {
    const size_t at = text.find("\n" + from + "\n");
    if (at == std::string::npos) {
        return "";
    }
    return text.substr(0, at + 1) + to + text.substr(at + 1 + from.size());
}

struct Alteration {
    const char *name;
    const char *from;
    const char *to;
    const char *firstDifference;  // the frame the replay must name
};

TEST_F(RecordedSession, AlteredInputsAreNamedAtTheFirstFrameThatDiffers) {
    const Alteration cases[] = {
        // a colour key read in frame 6 shows from the next load: entry 4 green, not red
        {"colour_key", "key 6 114", "key 6 103", "frame 7 "},
        // Escape read in frame 120 in place of g: patrev ends where the record goes on
        {"escape", "key 120 103", "key 120 27", "frame 121"},
    };
    for (const Alteration &c : cases) {
        const std::string changed = altered(text_, c.from, c.to);
        ASSERT_FALSE(changed.empty()) << c.name << ": no line \"" << c.from << "\"";
        const std::string file = scratch(std::string(c.name) + ".rec");
        spill(file, changed);
        const Outcome replay = runSim({"--replay", file});
        EXPECT_EQ(replay.status, StatusDiffers) << c.name << ": " << replay.err;
        EXPECT_NE(replay.err.find("differs from the record at " + std::string(c.firstDifference)),
                  std::string::npos)
            << c.name << ": " << replay.err;
    }
}

TEST_F(RecordedSession, AlteredSerialBytesChangeTheTriggerAtTheirPhaseBoundary) {
    // "period 8" becomes "period 9": the first phase that starts after it runs one frame longer,
    // so the replay parts from the record at that phase's last frame + 1.
    std::vector<std::string> all = textLines(text_);
    size_t eight = 0;
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        if (all[i].rfind("serial ", 0) == 0 && all[i].substr(all[i].rfind(' ')) == " 56" &&
            all[i - 1].substr(all[i - 1].rfind(' ')) == " 32") {
            eight = i;
            break;
        }
    }
    ASSERT_NE(eight, 0u);
    all[eight] = all[eight].substr(0, all[eight].rfind(' ')) + " 57";
    std::string changed;
    for (const std::string &line : all) {
        changed += line + "\n";
    }
    const std::string file = scratch("period.rec");
    spill(file, changed);
    const Outcome replay = runSim({"--replay", file});
    EXPECT_EQ(replay.status, StatusDiffers) << replay.err;
    // mode 1: phase 1 shows patternPalette where the replay still shows counterPalette
    EXPECT_NE(replay.err.find("expected \"load "), std::string::npos) << replay.err;
}

TEST_F(RecordedSession, ARecordOfAnotherPatrevReplaysWithANotice) {
    const size_t at = text_.find("\nprogram patrev ");
    ASSERT_NE(at, std::string::npos) << "the record names no program";
    const size_t end = text_.find('\n', at + 1);
    const std::string file = scratch("older.rec");
    spill(file, text_.substr(0, at) + "\nprogram patrev 0.9.0" + text_.substr(end));
    const Outcome replay = runSim({"--replay", file});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_NE(replay.err.find("recorded by patrev 0.9.0, replayed with patrev "), std::string::npos)
        << replay.err;
    EXPECT_EQ(runSim({"--replay", record_}).err.find("recorded by"), std::string::npos);
}

TEST_F(RecordedSession, ARunItsPlatformEndedReplaysToThereAndOneWithoutAHaltDiffers) {
    // The record up to frame 200's inputs, then an end that patrev did not make.
    std::string upTo200;
    for (const std::string &line : textLines(text_)) {
        if (line.rfind("load 201 ", 0) == 0) {
            break;
        }
        upTo200 += line + "\n";
    }
    struct Ending {
        const char *name;
        const char *tail;
        int status;
        const char *said;
    };
    const Ending endings[] = {
        {"halted", "halt 200 the display went away\nreport ended by the display\nend 200 1\n", 0,
         "ended by its platform at frame 200 (the display went away)"},
        {"not_halted", "end 200 1\n", StatusDiffers,
         "the record has no more lines (it ends at frame 200)"},
    };
    for (const Ending &ending : endings) {
        const std::string file = scratch(std::string(ending.name) + ".rec");
        spill(file, upTo200 + ending.tail);
        const Outcome replay = runSim({"--replay", file});
        EXPECT_EQ(replay.status, ending.status) << ending.name << ": " << replay.err;
        EXPECT_NE(replay.err.find(ending.said), std::string::npos)
            << ending.name << ": " << replay.err;
    }
}

TEST_F(RecordedSession, AKeyThatChangesOnlyThePictureIsNamedAtTheFrameOfItsDraw) {
    // "+" read in frame 4 recorded as "-": the palettes and triggers stay as they were, the
    // draw after load 4 does not
    const std::string changed = altered(text_, "key 4 43", "key 4 45");
    ASSERT_FALSE(changed.empty());
    const std::string file = scratch("minus.rec");
    spill(file, changed);
    const Outcome replay = runSim({"--replay", file});
    EXPECT_EQ(replay.status, StatusDiffers) << replay.err;
    EXPECT_NE(replay.err.find("the picture of frame 5 differs from the record"), std::string::npos)
        << replay.err;
    EXPECT_NE(replay.err.find("the draw after load 4"), std::string::npos) << replay.err;
}

// The record as version 1 wrote it: no point within the frame for a serial byte, no pictures.
std::string asVersion1(const std::string &text) {
    std::string out;
    for (std::string line : textLines(text)) {
        if (line.rfind("patrev-record ", 0) == 0) {
            line = "patrev-record 1";
        } else if (line.rfind("picture ", 0) == 0 || line.rfind("overrun ", 0) == 0) {
            continue;
        } else if (line.rfind("serial ", 0) == 0) {
            const size_t point = line.find(' ', 7);
            line.erase(point, line.find(' ', point + 1) - point);
        }
        out += line + "\n";
    }
    return out;
}

TEST_F(RecordedSession, AVersion1RecordStillReplays) {
    // its serial bytes from the first read of their frame on, its pictures unchecked: this
    // session's buffer never overflows, so it replays equal all the same
    const std::string file = scratch("version1.rec");
    spill(file, asVersion1(text_));
    const Outcome replay = runSim({"--replay", file});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_NE(replay.err.find("the replay equals the record"), std::string::npos) << replay.err;
}

// A burst larger than the FIFO at 50 Hz: the overruns are in the record where the driver saw
// them, so the replay drops the same damaged lines. Without those lines (version 2) the replay
// carries out what was left of them, and differs.
TEST(Replay, OverrunsReplayAtTheReadThatShowedThem) {
    const std::string record = fresh("overrun.rec");
    const Outcome run = runSim(
        {"--refresh", "50", "--record", record, "--frames", "200", "--at",
         "20:serial:size 63\\rperiod 30\\rmode 0\\rpattern 1\\rfixsize 10\\rfixcolor 4\\rwidth "
         "1280\\rdraw\\r",
         "--", "-pattern", "6", "-mode", "1", "-size", "16", "-period", "36", "-onsetwidth", "12"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("remote lines damaged on the line and not carried out"),
              std::string::npos)
        << run.err;
    const std::string text = slurp(record);
    EXPECT_NE(text.find("\noverrun 2"), std::string::npos) << "no overrun line";
    const Outcome replay = runSim({"--replay", record});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err.find("differs"), std::string::npos) << replay.err;
    std::string older;
    for (const std::string &line : textLines(text)) {
        if (line.rfind("overrun ", 0) != 0) {
            older += (line.rfind("patrev-record ", 0) == 0 ? "patrev-record 2" : line) + "\n";
        }
    }
    const std::string version2 = scratch("overrun2.rec");
    spill(version2, older);
    EXPECT_EQ(runSim({"--replay", version2}).status, StatusDiffers);
}

// A sender without flow control and a batch of 150 command lines: patrev's 1024-byte receive
// buffer overflows while it draws, and the lines it drops depend on the polls that read them.
TEST(Replay, ABusyLineThatOverflowsTheBufferReplaysEqual) {
    std::string batch;
    for (int i = 1; i <= 150; ++i) {
        batch += "fixcolor " + std::to_string(i % 3) + "\\rsize " + std::to_string(20 + i % 30) +
                 "\\rdraw\\r";
    }
    const std::string record = fresh("busy.rec");
    const Outcome run = runSim({"--rts-flow", "off", "--record", record, "--frames", "1500", "--at",
                                "5:serial:" + batch, "--", "-pattern", "6"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Outcome replay = runSim({"--replay", record});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_NE(replay.err.find("the replay equals the record"), std::string::npos) << replay.err;
    // the buffer did overflow: the lines that lost bytes to it were dropped and named
    EXPECT_NE(run.err.find("remote lines damaged on the line and not carried out"),
              std::string::npos)
        << run.err;
}

// Sessions past an hour: a guard tied to the frames, not to an hour of simulated time.
TEST(Replay, SessionsOfAnHourReplayAndReachTheirLastFrame) {
    struct Length {
        const char *refresh;
        const char *frames;
    };
    for (const Length &length : {Length{"60", "216000"}, Length{"100", "360000"}}) {
        const std::string record = fresh(std::string("hour") + length.refresh + ".rec");
        const Outcome run = runSim({"--refresh", length.refresh, "--frames", length.frames,
                                    "--record", record, "--", "-period", "50"});
        ASSERT_EQ(run.status, 0) << length.refresh << ": " << run.err;
        const std::string last = scratch("last.pgm");
        std::remove(last.c_str());
        const Outcome replay =
            runSim({"--replay", record, "--at", std::string(length.frames) + ":indices:" + last});
        EXPECT_EQ(replay.status, 0) << length.refresh << ": " << replay.err;
        EXPECT_FALSE(slurp(last).empty()) << length.refresh;
        std::remove(record.c_str());
    }
}

TEST(Replay, AReplayThatHangsSaysWhereAndThatItWasEqualUpToThere) {
    const std::string record = fresh("hang.rec");
    ASSERT_EQ(runSim({"--record", record, "--frames", "20", "--", "-period", "5"}).status, 0);
    const Outcome replay = runSim({"--replay", record, "--pixel-ns", "4000000000"});
    EXPECT_EQ(replay.status, 3) << replay.err;
    EXPECT_NE(replay.err.find(record + ": the replay hangs at frame 2 (no frame for 3600 s of "
                                       "simulated time): equal to the record up to there"),
              std::string::npos)
        << replay.err;
}

// Each damaged or odd file a user may hand to --replay: its status and its message.
TEST(Replay, DamagedRecordsGetTheirMessageAndStatus) {
    const std::string record = fresh("whole.rec");
    ASSERT_EQ(
        runSim({"--record", record, "--frames", "30", "--at", "4:key:+", "--", "-period", "5"})
            .status,
        0);
    const std::string text = slurp(record);
    std::string crlf;
    for (const std::string &line : textLines(text)) {
        crlf += line + "\r\n";
    }
    auto withHeaderLine = [&text](const std::string &from, const std::string &to) {
        std::string out = text;
        out.replace(out.find(from), from.size(), to);
        return out;
    };
    const std::string gzipped = scratch("whole.rec.gz");
    ASSERT_EQ(std::system(("gzip -c " + record + " > " + gzipped).c_str()), 0);
    const std::string xz = scratch("whole.rec.xz");
    const char xzStart[] = {'\xFD', '7', 'z', 'X', 'Z', '\0', '\0', '\x04'};
    spill(xz, std::string(xzStart, sizeof xzStart) + "rest of an xz stream");
    const std::string dir = scratch("a_dir");
    mkdir(dir.c_str(), 0700);
    const std::string empty = scratch("empty.rec");
    spill(empty, "");
    struct Case {
        const char *name;
        std::string file;
        int status;
        const char *said;
    };
    auto file = [](const char *name, const std::string &contents) {
        const std::string path = scratch(name);
        spill(path, contents);
        return path;
    };
    const Case cases[] = {
        {"directory", dir, StatusRunnerError, "is a directory"},
        {"empty", empty, StatusRunnerError, "the record is empty"},
        {"crlf", file("crlf.rec", crlf), 0, "the replay equals the record"},
        {"gzip", gzipped, 0, "the replay equals the record"},
        {"xz", xz, StatusRunnerError,
         "compressed with xz, not a record as it is: read it with \"xz -dc"},
        {"line_after_end", file("after.rec", text + "key 30 1\n"), StatusRunnerError,
         "a line after the end line"},
        {"partial_after_end", file("partial.rec", text + "key 30"), StatusRunnerError,
         "a line after the end line"},
        {"com_wraps", file("com.rec", withHeaderLine("\ncom 03F8 ", "\ncom FFFF ")),
         StatusRunnerError, "past FFFFh"},
        {"refresh_tiny", file("tiny.rec", withHeaderLine("\nrefresh 60.000", "\nrefresh 1e-300")),
         StatusRunnerError, "refresh wants 0 or a rate in Hz from 1 to 1000"},
        {"refresh_nan", file("nan.rec", withHeaderLine("\nrefresh 60.000", "\nrefresh nan")),
         StatusRunnerError, "refresh wants"},
    };
    for (const Case &c : cases) {
        const Outcome replay = runSim({"--replay", c.file});
        EXPECT_EQ(replay.status, c.status) << c.name << ": " << replay.err;
        EXPECT_NE(replay.err.find(c.said), std::string::npos) << c.name << ": " << replay.err;
    }
    rmdir(dir.c_str());
}

TEST(Replay, MalformedAndNewerRecordsAndRefusedOptions) {
    const std::string file = scratch("bad.rec");
    spill(file, "patrev-record 1\nstarted 2026-12-22T18:00:00Z\nplatform linux-pc\nvbe maybe\n");
    Outcome run = runSim({"--replay", file});
    EXPECT_EQ(run.status, StatusRunnerError);
    EXPECT_NE(run.err.find("line 4:"), std::string::npos) << run.err;
    spill(file, "patrev-record 7\n");
    run = runSim({"--replay", file});
    EXPECT_EQ(run.status, StatusRunnerError);
    EXPECT_NE(run.err.find("format version 7"), std::string::npos) << run.err;
    run = runSim({"--replay", scratch("missing.rec")});
    EXPECT_EQ(run.status, StatusRunnerError);
    EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.err;
    run = runSim({"--replay", file, "--", "-period", "5"});
    EXPECT_EQ(run.status, StatusRunnerError);
    run = runSim({"--replay", file, "--refresh", "100"});
    EXPECT_EQ(run.status, StatusRunnerError);
}

TEST(Replay, ARecordOnADeviceThatRefusesWritesLeavesTheRunGoingAndSaysSo) {
    const std::string log = scratch("run.log");
    const Outcome run =
        runSim({"--record=/dev/full", "--frames", "50", "--log", log, "--", "-period", "5"});
    EXPECT_EQ(run.status, StatusRunnerError) << run.err;
    EXPECT_NE(run.err.find("cannot write the record /dev/full"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("incomplete from frame 0 on"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot write the record"), run.err.rfind("cannot write the record"))
        << "one notice: " << run.err;
    // the run itself went on to its end: 50 loads, each with its trigger after the loop began
    EXPECT_EQ(textLines(slurp(log)).back().rfind("lpt 50 ", 0), 0u);
}

}  // namespace

namespace {

// A day at 60 Hz: too long for CI (about half a minute and half a gigabyte of record), run by
// hand with --gtest_also_run_disabled_tests. The replay's memory stays that of a frame's lines.
TEST(Replay, DISABLED_ADayLongRecordReplaysToItsLastFrameInLittleMemory) {
    const std::string record = fresh("day.rec");
    const Outcome run = runSim(
        {"--refresh", "60", "--frames", "5184000", "--record", record, "--", "-period", "50"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string last = scratch("day.pgm");
    const Outcome replay = runSim({"--replay", record, "--at", "5184000:indices:" + last});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_FALSE(slurp(last).empty());
    rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    // the largest child: the recording run, whose writer holds a quarter second of lines
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "kilobytes";
    std::remove(record.c_str());
}

}  // namespace
