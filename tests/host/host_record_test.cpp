// A session on the Linux PC under a private Xvfb, recorded with --record and replayed on the
// simulated PC: keys through xdotool, remote commands through a pseudo-terminal (every keyword,
// a change to 1600 x 1200 and a dartboard drawn while more commands arrive). The replay gives
// the record's load and lpt lines and the picture the window showed at the end.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/xvfb_harness.h"
#include "tests/support/text_lines.h"

namespace {

const double StartSeconds = 30;  // generous: CI runs the sanitizer build beside this
const double EndSeconds = 15;
// Slower than 9600 baud: a FIFO's worth (16 bytes) takes 40 ms, so even a late frame of a loaded
// machine seldom meets more; a byte lost anyway only changes the session, which the replay
// must then reproduce all the same.
const useconds_t ByteGapUs = 2500;

std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string field; in >> field;) {
        out.push_back(field);
    }
    return out;
}

// The load and lpt lines, TIME_US left out.
std::vector<std::string> framesOf(const std::string &text) {
    std::vector<std::string> out;
    for (const std::string &line : textLines(text)) {
        std::vector<std::string> f = fields(line);
        if (f.size() > 2 && (f[0] == "load" || f[0] == "lpt")) {
            std::string kept = f[0] + " " + f[1];
            for (size_t i = 3; i < f.size(); ++i) {
                kept += " " + f[i];
            }
            out.push_back(kept);
        }
    }
    return out;
}

// The last frame the record has a load line for, or -1.
long lastLoad(const std::string &record) {
    long frame = -1;
    for (const std::string &line : textLines(record)) {
        if (line.rfind("load ", 0) == 0) {
            frame = std::stol(fields(line)[1]);
        }
    }
    return frame;
}

// Waits until the record (written by patrev's own thread) satisfies done.
template <typename Done>
bool waitForRecord(const std::string &path, double seconds, Done done) {
    const double deadline = nowSeconds() + seconds;
    while (nowSeconds() < deadline) {
        if (done(readFile(path))) {
            return true;
        }
        usleep(50000);
    }
    return false;
}

// The frame at which the last key byte with this value was read, or -1.
long keyFrame(const std::string &record, int byte) {
    long frame = -1;
    for (const std::string &line : textLines(record)) {
        std::vector<std::string> f = fields(line);
        if (f.size() == 3 && f[0] == "key" && std::stoi(f[2]) == byte) {
            frame = std::stol(f[1]);
        }
    }
    return frame;
}

// The most serial bytes read in one frame. Between two frames the receive FIFO holds at most
// 16 (the rest of a burst is lost to an overrun), so a frame that read more read them while it
// drew: the renderer polls the line every 100 pixels.
int mostBytesReadInOneFrame(const std::string &record) {
    std::map<long, int> perFrame;
    int most = 0;
    for (const std::string &line : textLines(record)) {
        std::vector<std::string> f = fields(line);
        if (f.size() == 4 && f[0] == "serial") {
            most = std::max(most, ++perFrame[std::stol(f[1])]);
        }
    }
    return most;
}

// The last frames of the record show the same palette and trigger 0: the picture stands still.
bool standsStill(const std::string &record, size_t frames) {
    std::vector<std::string> loads;
    for (const std::string &line : textLines(record)) {
        std::vector<std::string> f = fields(line);
        if (f.size() == 4 && f[0] == "lpt" && f[3] != "0") {
            loads.clear();  // a phase 1 frame: start counting again
        } else if (f.size() > 3 && f[0] == "load") {
            std::string palette;
            for (size_t i = 3; i < f.size(); ++i) {
                palette += f[i] + " ";
            }
            if (!loads.empty() && loads.back() != palette) {
                loads.clear();
            }
            loads.push_back(palette);
        }
    }
    return loads.size() >= frames;
}

// Writes text to the pseudo-terminal like a slow line, then waits until patrev has read its
// last byte and shown some frames after it.
// duringDraw follows without a wait and faster than a frame's FIFO can hold: a frame that
// draws, polling the line every 100 pixels, reads more than 16 bytes however short its draw;
// a frame that does not loses the surplus to an overrun, which the record leaves out.
const useconds_t DrawByteGapUs = 500;

// A real line delivers its bytes whatever the CPUs do. On a loaded machine the sender could
// wait out a whole draw for a CPU, so it sends at real-time priority where it may (as root).
struct SenderPriority {
    int policy = SCHED_OTHER;
    sched_param old = {};
    bool raised = false;
    SenderPriority() {
        pthread_getschedparam(pthread_self(), &policy, &old);
        sched_param high = {};
        high.sched_priority = 1;
        raised = pthread_setschedparam(pthread_self(), SCHED_FIFO, &high) == 0;
    }
    ~SenderPriority() {
        if (raised) {
            pthread_setschedparam(pthread_self(), policy, &old);
        }
    }
};

bool sendPaced(int master, const std::string &text, const std::string &record,
               const std::string &duringDraw = "") {
    {
        SenderPriority priority;
        for (size_t i = 0; i < text.size() + duringDraw.size(); ++i) {
            const char c = i < text.size() ? text[i] : duringDraw[i - text.size()];
            if (write(master, &c, 1) != 1) {
                return false;
            }
            usleep(i < text.size() ? ByteGapUs : DrawByteGapUs);
        }
    }
    return waitForRecord(record, StartSeconds, [&](const std::string &recorded) {
        long last = -1;
        for (const std::string &line : textLines(recorded)) {
            std::vector<std::string> f = fields(line);
            if (f.size() == 4 && f[0] == "serial") {
                last = std::stol(f[1]);
            }
        }
        return last >= 0 && lastLoad(recorded) > last + 40;
    });
}

TEST(HostRecord, ASessionWithKeysCommandsAndALongDrawReplaysLineForLineAndPictureForPicture) {
    std::string slave;
    int master = openPseudoTerminal(slave);
    ASSERT_GE(master, 0);
    XvfbServer server(1600, 1200);
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    const std::string dir = makeTempDir();
    const std::string record = dir + "/session.rec";
    ChildProcess host;
    RunCleanup cleanup{host, dir};
    host = startChild({PATREV_HOST_EXE, "--refresh=60", "--serial=" + slave, "--record=" + record,
                       "--", "-period", "12"},
                      patrevEnvironment(server), dir);
    ASSERT_TRUE(waitForRecord(record, StartSeconds, [](const std::string &text) {
        return lastLoad(text) >= 10;
    })) << readFile(host.errorFile);

    // Every keyword, paced like a slow line. First the change to 1600 x 1200, whose new window
    // takes a while to open; then, once it shows, a dartboard, and behind its draw, without a
    // pause, lines that arrive while it is drawn. A blank and a letter behind each pattern
    // number: should lost bytes join two lines, no other digits run into it to make an illegal
    // pattern type, which would end the run.
    ASSERT_TRUE(sendPaced(master,
                          "fixcolor 1\rfixsize 6\rsize 40\rpattern 1 x\rdraw\r"
                          "width 1600\rheight 1200\rdraw\r",
                          record))
        << readFile(host.errorFile);
    ASSERT_TRUE(sendPaced(master, "pattern 6 x\rdraw\r", record,
                          "mode 2\rperiod 7\ronset 0\rnop 1\rnop 2\rnop 3\rnop 4\rnop 5\rnop 6\r"
                          "nop 7\rnop 8\rnop 9\rnop 10\r"))
        << readFile(host.errorFile);
    // A draw takes a few ms, and a loaded machine may hold the draw line's frame back for many
    // more: lines that mean nothing keep coming for some 150 ms behind the draw line, and
    // further dartboards (new element sizes) try again, a bounded number of times.
    std::string behindDraw = "fixsize 4\r";
    for (int line = 1; line <= 40; ++line) {
        behindDraw += "nop " + std::to_string(line) + "\r";
    }
    for (int size = 31; size < 41 && mostBytesReadInOneFrame(readFile(record)) <= 16; ++size) {
        ASSERT_TRUE(
            sendPaced(master, "size " + std::to_string(size) + " x\rdraw\r", record, behindDraw))
            << readFile(host.errorFile);
    }
    ASSERT_TRUE(server.sendKeys({"plus", "plus", "minus", "D", "E", "r", "g", "b", "c", "m", "y"}));
    const int lastKey = 'y';
    ASSERT_TRUE(waitForRecord(record, StartSeconds, [&](const std::string &text) {
        const long key = keyFrame(text, lastKey);
        return key >= 0 && lastLoad(text) > key + 5;
    })) << readFile(host.errorFile);
    // onset 0 in mode 2: phase 1 has no frames, the picture stands still. A loaded machine may
    // have lost one of those lines to an overrun (a burst between two frames): send them again.
    bool still = false;
    for (int attempt = 0; attempt < 4 && !still; ++attempt) {
        still = waitForRecord(record, attempt == 0 ? 2.0 : 5.0,
                              [](const std::string &text) { return standsStill(text, 40); });
        if (!still) {
            ASSERT_TRUE(sendPaced(master, "mode 2\ronset 0\r", record));
        }
    }
    ASSERT_TRUE(still) << "the picture never stood still";
    // The X server may still be showing frames patrev presented before (a 1600 x 1200 frame is
    // 7.7 MB for it on a loaded machine): the picture is the one two captures agree on.
    RgbImage window = server.capture();
    bool settled = false;
    for (int capture = 0; capture < 50 && !settled; ++capture) {
        usleep(100000);
        RgbImage next = server.capture();
        settled = next == window;
        window = std::move(next);
    }
    ASSERT_TRUE(settled) << "the picture does not stand still";
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(waitChild(host, EndSeconds, status)) << "patrev did not end after Escape";
    ASSERT_EQ(status, 0) << readFile(host.errorFile);
    close(master);

    const std::string recorded = readFile(record);
    const std::vector<std::string> all = textLines(recorded);
    ASSERT_FALSE(all.empty());
    ASSERT_EQ(all.back().rfind("end ", 0), 0u) << all.back();
    const std::string endFrame = fields(all.back())[1];
    EXPECT_GT(mostBytesReadInOneFrame(recorded), 16)
        << "no byte was read during a draw: the dartboard's took no bytes";

    const std::string log = dir + "/replay.log";
    const std::string picture = dir + "/end.png";
    const std::string replayDir = makeTempDir();
    ChildProcess replay = startChild(
        {PATREV_SIM_EXE, "--replay", record, "--log", log, "--at", endFrame + ":screen:" + picture},
        {}, replayDir);
    ASSERT_TRUE(waitChild(replay, 120, status));
    EXPECT_EQ(status, 0) << readFile(replay.errorFile);
    EXPECT_EQ(framesOf(readFile(log)), framesOf(recorded));
    RgbImage replayed;
    ASSERT_TRUE(readPng(picture, replayed));
    EXPECT_EQ(replayed.width, 1600);
    EXPECT_EQ(replayed.height, 1200);
    EXPECT_TRUE(placeOnBlack(replayed, window.width, window.height) == window)
        << describeDifference(window, placeOnBlack(replayed, window.width, window.height));
    removeDir(replayDir);
}

}  // namespace

namespace {

TEST(HostRecord, ALostSerialDeviceAndASignalAreInTheRecordAndTheReplayStillEqualsIt) {
    std::string slave;
    int master = openPseudoTerminal(slave);
    ASSERT_GE(master, 0);
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    const std::string dir = makeTempDir();
    const std::string record = dir + "/session.rec";
    ChildProcess host;
    RunCleanup cleanup{host, dir};
    host = startChild({PATREV_HOST_EXE, "--refresh=60", "--serial=" + slave, "--record=" + record,
                       "--", "-width", "640", "-height", "480", "-period", "5"},
                      patrevEnvironment(server), dir);
    ASSERT_TRUE(waitForRecord(record, StartSeconds, [](const std::string &text) {
        return lastLoad(text) >= 10;
    })) << readFile(host.errorFile);
    ASSERT_TRUE(sendPaced(master, "fixcolor 2\r", record)) << readFile(host.errorFile);
    close(master);  // the line hangs up (no child holds the master): COM1's device is lost
    ASSERT_TRUE(waitForRecord(record, StartSeconds, [](const std::string &text) {
        return text.find("\ndevice ") != std::string::npos;
    })) << readFile(host.errorFile);
    ASSERT_EQ(kill(host.pid, SIGTERM), 0);
    int status = -1;
    ASSERT_TRUE(waitChild(host, EndSeconds, status));
    EXPECT_EQ(status, 128 + SIGTERM);
    const std::string recorded = readFile(record);
    EXPECT_NE(recorded.find(" lost " + slave), std::string::npos) << recorded.substr(0, 2000);
    EXPECT_NE(recorded.find("\nreport "), std::string::npos);
    EXPECT_NE(recorded.find("ended by signal SIGTERM"), std::string::npos);
    const std::vector<std::string> all = textLines(recorded);
    ASSERT_FALSE(all.empty());
    // the signal ends the run as Escape does: the program read an Escape and ended with 0
    EXPECT_EQ(fields(all.back()).size(), 3u);
    EXPECT_EQ(all.back().substr(all.back().rfind(' ')), " 0") << all.back();
    EXPECT_GE(keyFrame(recorded, 27), 0);
    const std::string replayDir = makeTempDir();
    ChildProcess replay = startChild({PATREV_SIM_EXE, "--replay", record}, {}, replayDir);
    ASSERT_TRUE(waitChild(replay, 120, status));
    EXPECT_EQ(status, 0) << readFile(replay.errorFile);
    removeDir(replayDir);
}

TEST(HostRecord, ARecordOnADeviceThatRefusesWritesNeverStopsTheStimulus) {
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    const std::string dir = makeTempDir();
    const std::string triggers = dir + "/triggers";
    ChildProcess host;
    RunCleanup cleanup{host, dir};
    host = startChild({PATREV_HOST_EXE, "--refresh=60", "--record=/dev/full",
                       "--trigger-file=" + triggers, "--", "-width", "640", "-height", "480"},
                      patrevEnvironment(server), dir);
    // the notice comes, and the frames go on after it
    const double deadline = nowSeconds() + StartSeconds;
    size_t atNotice = 0;
    while (nowSeconds() < deadline) {
        if (atNotice == 0 &&
            readFile(host.errorFile).find("cannot write the record") != std::string::npos) {
            atNotice = readFile(triggers).size() + 1;
        }
        if (atNotice > 0 && readFile(triggers).size() > atNotice + 60) {
            break;
        }
        usleep(50000);
    }
    ASSERT_GT(atNotice, 0u) << readFile(host.errorFile);
    ASSERT_GT(readFile(triggers).size(), atNotice + 60) << "the stimulus stopped";
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(waitChild(host, EndSeconds, status));
    EXPECT_EQ(status, 0);
    const std::string errors = readFile(host.errorFile);
    EXPECT_EQ(errors.find("cannot write the record"), errors.rfind("cannot write the record"))
        << "one notice: " << errors;
    EXPECT_NE(errors.find("WARNING: the record is incomplete from frame 0 on"), std::string::npos)
        << errors;
}

}  // namespace

namespace {

TEST(HostRecord, ARunWhoseDisplayWentAwayReplaysToThatFrame) {
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    const std::string dir = makeTempDir();
    const std::string record = dir + "/session.rec";
    ChildProcess host;
    RunCleanup cleanup{host, dir};
    host = startChild({PATREV_HOST_EXE, "--refresh=60", "--record=" + record, "--", "-width", "640",
                       "-height", "480", "-period", "3"},
                      patrevEnvironment(server), dir);
    ASSERT_TRUE(waitForRecord(record, StartSeconds, [](const std::string &text) {
        return lastLoad(text) >= 20;
    })) << readFile(host.errorFile);
    server.stop();
    int status = -1;
    ASSERT_TRUE(waitChild(host, EndSeconds, status)) << "patrev hung after its display went away";
    EXPECT_EQ(status, 1);
    const std::string recorded = readFile(record);
    const std::vector<std::string> all = textLines(recorded);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.back().rfind("end ", 0), 0u) << all.back();
    EXPECT_NE(recorded.find("\nhalt "), std::string::npos) << all.back();
    const std::string replayDir = makeTempDir();
    ChildProcess replay = startChild({PATREV_SIM_EXE, "--replay", record}, {}, replayDir);
    ASSERT_TRUE(waitChild(replay, 120, status));
    EXPECT_EQ(status, 0) << readFile(replay.errorFile);
    EXPECT_NE(readFile(replay.errorFile).find("ended by its platform"), std::string::npos)
        << readFile(replay.errorFile);
    removeDir(replayDir);
}

}  // namespace

namespace {

// A sender without flow control at 9600 baud over a pseudo-terminal and 150 batches of three
// command lines: the bytes come faster than patrev takes its lines, its 1024-byte receive
// buffer fills while it draws, and where each byte was read depends on the polls. The run is
// paced by the display (no --refresh): the record names the rate that paced it.
TEST(HostRecord, ABusyLineThatFillsTheBufferReplaysEqual) {
    std::string slave;
    int master = openPseudoTerminal(slave);
    ASSERT_GE(master, 0);
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    const std::string dir = makeTempDir();
    const std::string record = dir + "/session.rec";
    ChildProcess host;
    RunCleanup cleanup{host, dir};
    host = startChild({PATREV_HOST_EXE, "--serial=" + slave, "--record=" + record, "--", "-width",
                       "640", "-height", "480", "-pattern", "6"},
                      patrevEnvironment(server), dir);
    ASSERT_TRUE(waitForRecord(record, StartSeconds, [](const std::string &text) {
        return lastLoad(text) >= 10;
    })) << readFile(host.errorFile);
    std::string batch;
    for (int i = 1; i <= 150; ++i) {
        batch += "fixcolor " + std::to_string(i % 3) + "\rsize " + std::to_string(20 + i % 30) +
                 "\rdraw\r";
    }
    {
        SenderPriority priority;
        ASSERT_TRUE(sendAt9600Baud(master, batch));
    }
    // every byte read or lost, and the loop well past the last one read
    long lastSerial = -1;
    ASSERT_TRUE(waitForRecord(record, StartSeconds, [&](const std::string &text) {
        for (const std::string &line : textLines(text)) {
            std::vector<std::string> f = fields(line);
            if (f.size() == 4 && f[0] == "serial") {
                lastSerial = std::stol(f[1]);
            }
        }
        return lastSerial >= 0 && lastLoad(text) > lastSerial + 120;
    })) << readFile(host.errorFile);
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(waitChild(host, EndSeconds, status)) << "patrev did not end after Escape";
    ASSERT_EQ(status, 0) << readFile(host.errorFile);
    close(master);

    const std::string recorded = readFile(record);
    size_t bytesRead = 0;
    size_t pictures = 0;  // a draw's each, and the mode set's
    for (const std::string &line : textLines(recorded)) {
        bytesRead += line.rfind("serial ", 0) == 0 ? 1 : 0;
        pictures += line.rfind("picture ", 0) == 0 ? 1 : 0;
    }
    EXPECT_GT(bytesRead, 1024u) << "fewer bytes read than the buffer holds";
    // the buffer filled and RTS held the rest back in the pseudo-terminal: every line arrived,
    // so every draw ran (and the mode set and the first draw before them)
    EXPECT_EQ(pictures, 152u);
    EXPECT_NE(recorded.find("\nrefresh 0.000\n"), std::string::npos);
    EXPECT_NE(recorded.find("\npaced "), std::string::npos) << "the pacing rate is not said";
    EXPECT_NE(recorded.find("\npicture "), std::string::npos);

    const std::string replayDir = makeTempDir();
    ChildProcess replay = startChild({PATREV_SIM_EXE, "--replay", record}, {}, replayDir);
    ASSERT_TRUE(waitChild(replay, 120, status));
    EXPECT_EQ(status, 0) << readFile(replay.errorFile);
    EXPECT_NE(readFile(replay.errorFile).find("the replay equals the record"), std::string::npos)
        << readFile(replay.errorFile);
    removeDir(replayDir);
}

}  // namespace
