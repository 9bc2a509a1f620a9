// The patrev executable for a Linux PC, run headless under a private Xvfb: its window shows
// what the simulated PC shows for the same arguments, keys and remote commands reach it, Escape
// ends it with status 0 and takes the window away, trigger bytes come one per frame.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/host/xvfb_harness.h"
#include "tests/support/trigger_rest.h"

namespace {

const double StartSeconds = 30;  // generous: CI machines run the sanitizer build beside this
const double EndSeconds = 15;
const int DefaultFixsize = 8;  // width 1024 / 128

// Frame (palette loads completed) at which each phase is first on the screen: two loads at
// start-up, then the loop's first frame in phase 0.
struct Phases {
    uint32_t firstPhase0;
    uint32_t firstPhase1;
};
Phases phasesOf(int mode, int period, int onsetwidth) {
    int phase0Frames = mode == 0 ? period : period - onsetwidth;
    return {3, static_cast<uint32_t>(3 + phase0Frames)};
}

struct PhasePictures {
    RgbImage phase0;
    RgbImage phase1;
};

// What the simulated PC shows in each phase for these patrev arguments, after a script.
bool simulatedPictures(const std::vector<std::string> &arguments, const Phases &phases,
                       const std::vector<std::string> &script, PhasePictures &pictures) {
    std::string dir = makeTempDir();
    std::vector<std::string> argv = {PATREV_SIM_EXE, "--frames",
                                     std::to_string(phases.firstPhase1 + 1)};
    argv.insert(argv.end(), script.begin(), script.end());
    argv.push_back("--at");
    argv.push_back(std::to_string(phases.firstPhase0) + ":screen:" + dir + "/phase0.png");
    argv.push_back("--at");
    argv.push_back(std::to_string(phases.firstPhase1) + ":screen:" + dir + "/phase1.png");
    argv.push_back("--");
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess sim = startChild(argv, {}, dir);
    int status = -1;
    bool ok = waitChild(sim, 60, status) && status == 0 &&
              readPng(dir + "/phase0.png", pictures.phase0) &&
              readPng(dir + "/phase1.png", pictures.phase1);
    removeDir(dir);
    return ok;
}

class HostRun {
public:
    HostRun(XvfbServer &server, const std::vector<std::string> &machine,
            const std::vector<std::string> &arguments)
        : server_(server), dir_(makeTempDir()) {
        std::vector<std::string> argv = {PATREV_HOST_EXE};
        argv.insert(argv.end(), machine.begin(), machine.end());
        argv.push_back("--");
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        child_ = startChild(argv, patrevEnvironment(server), dir_);
    }
    ~HostRun() {
        killChild(child_);
        removeDir(dir_);
    }
    // Captures until both phase pictures were on the screen. Once one was, every capture must be
    // one of the two: nothing scaled, torn or half-converted shows.
    ::testing::AssertionResult showsBoth(const PhasePictures &expected, double seconds) {
        RgbImage want0 = placeOnBlack(expected.phase0, screenWidth(), screenHeight());
        RgbImage want1 = placeOnBlack(expected.phase1, screenWidth(), screenHeight());
        bool seen0 = false;
        bool seen1 = false;
        std::string last;
        double deadline = nowSeconds() + seconds;
        while (nowSeconds() < deadline && !(seen0 && seen1)) {
            RgbImage shot = server_.capture();
            bool is0 = shot == want0;
            bool is1 = shot == want1;
            if (!is0 && !is1) {
                if (seen0 || seen1) {
                    return ::testing::AssertionFailure()
                           << "a picture of neither phase showed: phase 0 "
                           << describeDifference(shot, want0) << "; phase 1 "
                           << describeDifference(shot, want1);
                }
                last = describeDifference(shot, want0);
            }
            seen0 = seen0 || is0;
            seen1 = seen1 || is1;
            usleep(20000);
        }
        if (seen0 && seen1) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "phase 0 seen " << seen0 << ", phase 1 seen " << seen1
               << "; last capture against phase 0: " << last << "; stderr: " << errors();
    }
    bool ends(int &status) { return waitChild(child_, EndSeconds, status); }
    std::string output() const { return readFile(child_.outputFile); }
    std::string errors() const { return readFile(child_.errorFile); }
    const std::string &dir() const { return dir_; }

private:
    int screenWidth() const { return server_.capture().width; }
    int screenHeight() const { return server_.capture().height; }
    XvfbServer &server_;
    std::string dir_;
    ChildProcess child_;
};

struct PictureCase {
    const char *name;
    int screenWidth;
    int screenHeight;
    std::vector<std::string> arguments;
    int mode;
    int period;
    int onsetwidth;
    bool withGl = true;  // false: a server without GLX, the CPU conversion must stand in
};

const char *const GpuNotice = "patrev: palette loads on the GPU (";
const char *const CpuNotice = "patrev: palette loads on the CPU (no GPU path: ";

class WindowPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(WindowPicture, EqualsTheSimulatedPcsAndEscapeEndsWithStatusZero) {
    const PictureCase &c = GetParam();
    Phases phases = phasesOf(c.mode, c.period, c.onsetwidth);
    PhasePictures expected;
    ASSERT_TRUE(simulatedPictures(c.arguments, phases, {}, expected)) << "patrev-sim failed";
    XvfbServer server(c.screenWidth, c.screenHeight, c.withGl);
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    HostRun run(server, {"--refresh=30"}, c.arguments);
    EXPECT_TRUE(run.showsBoth(expected, StartSeconds));
    const std::string notice = c.withGl ? GpuNotice : CpuNotice;
    EXPECT_NE(run.errors().find(notice), std::string::npos) << run.errors();
    EXPECT_EQ(run.errors().find(c.withGl ? CpuNotice : GpuNotice), std::string::npos);
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(run.ends(status)) << "patrev did not end after Escape";
    EXPECT_EQ(status, 0) << run.errors();
    EXPECT_EQ(run.output(), "");
    EXPECT_EQ(server.mappedTopWindows(), 0) << "the window stayed";
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, WindowPicture,
    ::testing::Values(
        // the defaults: checkerboard 45 at 1024 x 768, filling the screen
        PictureCase{"checkerboard_full_screen", 1024, 768, {"-period", "30"}, 0, 30, 0},
        // no display mode of 640 x 480 on this screen: unscaled, centred on black
        PictureCase{"dartboard_centred",
                    1024,
                    768,
                    {"-pattern", "6", "-width", "640", "-height", "480", "-period", "30"},
                    0,
                    30,
                    0},
        // onset/offset: the one-pixel checkerboard must come through pixel for pixel
        PictureCase{"windmill_onset_offset",
                    800,
                    600,
                    {"-pattern", "4", "-width", "800", "-height", "600", "-mode", "1", "-period",
                     "30", "-onsetwidth", "15"},
                    1,
                    30,
                    15},
        // the same without a GL context: the conversion on the CPU, the same pictures
        PictureCase{"windmill_onset_offset_without_gl",
                    800,
                    600,
                    {"-pattern", "4", "-width", "800", "-height", "600", "-mode", "1", "-period",
                     "30", "-onsetwidth", "15"},
                    1,
                    30,
                    15,
                    false},
        PictureCase{"dartboard_centred_without_gl",
                    1024,
                    768,
                    {"-pattern", "6", "-width", "640", "-height", "480", "-period", "30"},
                    0,
                    30,
                    0,
                    false}),
    [](const ::testing::TestParamInfo<PictureCase> &info) { return info.param.name; });

TEST(WindowKeys, TypedKeysChangeTheFixationDiscAsOnTheSimulatedPc) {
    std::vector<std::string> arguments = {"-pattern", "2", "-size", "30", "-period", "30"};
    Phases phases = phasesOf(0, 30, 0);
    PhasePictures before;
    PhasePictures after;
    ASSERT_TRUE(simulatedPictures(arguments, phases, {}, before));
    // two + (radius 8 to 10) and r (red), each in a frame of its own
    ASSERT_TRUE(simulatedPictures(arguments, {phases.firstPhase0 + 3, phases.firstPhase1 + 3},
                                  {"--at", "2:key:+", "--at", "3:key:+", "--at", "4:key:r"},
                                  after));
    ASSERT_NE(before.phase0, after.phase0);
    XvfbServer server(1024, 768);
    ASSERT_TRUE(server.running());
    HostRun run(server, {"--refresh=30"}, arguments);
    ASSERT_TRUE(run.showsBoth(before, StartSeconds));
    ASSERT_TRUE(server.sendKeys({"plus", "plus", "r"}));
    EXPECT_TRUE(run.showsBoth(after, StartSeconds));
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 0);
    (void)DefaultFixsize;
}

struct RemoteCase {
    const char *name;
    std::vector<std::string> lines;  // each ends with its carriage return
};

class WindowRemote : public ::testing::TestWithParam<RemoteCase> {};

// The sim's script text for serial:TEXT, with the carriage returns escaped.
std::string scriptText(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) {
        for (char c : line) {
            text += c == '\r' ? std::string("\\r") : std::string(1, c);
        }
    }
    return text;
}

TEST_P(WindowRemote, CommandsThroughAPseudoTerminalRedrawAsOnTheSimulatedPc) {
    const RemoteCase &c = GetParam();
    std::string slave;
    int master = openPseudoTerminal(slave);
    ASSERT_GE(master, 0);
    std::vector<std::string> arguments = {"-period", "30"};
    PhasePictures before;
    PhasePictures after;
    Phases phases = phasesOf(0, 30, 0);
    ASSERT_TRUE(simulatedPictures(arguments, phases, {}, before));
    ASSERT_TRUE(simulatedPictures(arguments, {phases.firstPhase0 + 10, phases.firstPhase1 + 10},
                                  {"--at", "2:serial:" + scriptText(c.lines)}, after));
    ASSERT_NE(before.phase0, after.phase0);
    XvfbServer server(1024, 768);
    ASSERT_TRUE(server.running());
    HostRun run(server, {"--refresh=30", "--serial=" + slave}, arguments);
    ASSERT_TRUE(run.showsBoth(before, StartSeconds));
    // a line at a time, slower than the frames, as a sender at 9600 baud would not overrun
    for (const std::string &line : c.lines) {
        ASSERT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        usleep(150000);
    }
    EXPECT_TRUE(run.showsBoth(after, StartSeconds));
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 0);
    close(master);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WindowRemote,
    ::testing::Values(
        RemoteCase{"pattern_size_colour", {"pattern 3\r", "size 20\r", "fixcolor 5\r", "draw\r"}},
        // a new resolution: the window of the new mode, the picture centred on this screen
        RemoteCase{"resolution", {"width 800\r", "pattern 7\r", "draw\r"}}),
    [](const ::testing::TestParamInfo<RemoteCase> &info) { return info.param.name; });

// Missing, or no serial line at all (a regular file, /dev/null: what --trigger-serial refuses
// too): COM1 is not there, and patrev says so as on a PC without the port.
TEST(WindowSerial, ASerialDeviceThatCannotBeOpenedIsANonExistingPort) {
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.running());
    const std::string dir = makeTempDir();
    const std::string plain = dir + "/plain";
    { std::ofstream(plain) << "not a line\n"; }
    for (const std::string &device :
         {std::string("/nonexistent/ttyS9"), plain, std::string("/dev/null")}) {
        HostRun run(server, {"--serial=" + device}, {});
        int status = -1;
        ASSERT_TRUE(run.ends(status));
        EXPECT_EQ(status, 1) << device;
        EXPECT_EQ(run.output(), "Non existing port !") << device;
        EXPECT_NE(run.errors().find("cannot open the serial device " + device), std::string::npos)
            << run.errors();
        if (device != "/nonexistent/ttyS9") {
            EXPECT_NE(run.errors().find("(not a serial device)"), std::string::npos)
                << run.errors();
        }
        EXPECT_EQ(server.mappedTopWindows(), 0);
    }
    EXPECT_EQ(readFile(plain), "not a line\n");
    removeDir(dir);
}

struct TriggerCase {
    const char *name;
    std::vector<std::string> arguments;
    int phase0Frames;
    int phase1Frames;
};

class TriggerBytes : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(TriggerBytes, OneBytePerFrameWithThePhasesValue) {
    const TriggerCase &c = GetParam();
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.running());
    std::string dir = makeTempDir();
    std::string file = dir + "/trigger";
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-width", "640", "-height", "480"});
    HostRun run(server, {"--refresh=100", "--trigger-file=" + file, "--report=" + dir + "/report"},
                arguments);
    const size_t wanted = 4 * static_cast<size_t>(c.phase0Frames + c.phase1Frames);
    double deadline = nowSeconds() + StartSeconds;
    while (readFile(file).size() < wanted && nowSeconds() < deadline) {
        usleep(50000);
    }
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 0);
    std::string bytes = programTriggerBytes(readFile(file), readFile(dir + "/report"));
    ASSERT_GE(bytes.size(), wanted) << run.errors();
    int cycle = c.phase0Frames + c.phase1Frames;
    for (size_t i = 0; i < bytes.size(); ++i) {
        int expected = static_cast<int>(i % cycle) < c.phase0Frames ? 0 : 255;
        ASSERT_EQ(static_cast<uint8_t>(bytes[i]), expected) << "frame " << i + 1;
    }
    removeDir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TriggerBytes,
    ::testing::Values(
        TriggerCase{"reversal", {"-period", "3"}, 3, 3},
        TriggerCase{"onset_offset", {"-mode", "1", "-period", "6", "-onsetwidth", "2"}, 4, 2}),
    [](const ::testing::TestParamInfo<TriggerCase> &info) { return info.param.name; });

// A square of the output's or the image's corner, white or black, over a picture.
RgbImage withSquare(RgbImage picture, int x, int y, int size, bool white) {
    for (int row = y; row < y + size; ++row) {
        for (int column = x; column < x + size; ++column) {
            for (int channel = 0; channel < 3; ++channel) {
                picture.rgb[3 * (row * picture.width + column) + channel] = white ? 255 : 0;
            }
        }
    }
    return picture;
}

struct PatchCase {
    const char *name;
    int screenWidth;
    int screenHeight;
    std::vector<std::string> arguments;
    const char *setting;
    int x;  // where the patch must be
    int y;
    int size;
    const char *told;    // on standard error at start
    bool withGl = true;  // false: the CPU conversion draws it
};

class PhotodiodePatch : public ::testing::TestWithParam<PatchCase> {};

// Phase 0's trigger byte is 0, phase 1's 255 (TriggerBytes): every capture is the picture of a
// phase with the patch of its byte, from the first reversal on, and nothing else.
TEST_P(PhotodiodePatch, FollowsTheTriggerByteOnTheFlipOfThePalette) {
    const PatchCase &c = GetParam();
    Phases phases = phasesOf(0, 3, 0);
    PhasePictures expected;
    ASSERT_TRUE(simulatedPictures(c.arguments, phases, {}, expected));
    XvfbServer server(c.screenWidth, c.screenHeight, c.withGl);
    ASSERT_TRUE(server.running());
    std::string dir = makeTempDir();
    std::string file = dir + "/trigger";
    HostRun run(
        server,
        {"--refresh=10", "--trigger-file=" + file, "--report=" + dir + "/report", c.setting},
        c.arguments);
    RgbImage want0 = withSquare(placeOnBlack(expected.phase0, c.screenWidth, c.screenHeight), c.x,
                                c.y, c.size, false);
    RgbImage want1 = withSquare(placeOnBlack(expected.phase1, c.screenWidth, c.screenHeight), c.x,
                                c.y, c.size, true);
    int seen0 = 0;
    int seen1 = 0;
    double deadline = nowSeconds() + StartSeconds;
    while (nowSeconds() < deadline && (seen0 < 3 || seen1 < 3)) {
        RgbImage shot = server.capture();
        bool is0 = shot == want0;
        bool is1 = shot == want1;
        if (!is0 && !is1 && (seen0 > 0 || seen1 > 0)) {
            FAIL() << "a picture without its patch: phase 0 " << describeDifference(shot, want0)
                   << "; phase 1 " << describeDifference(shot, want1);
        }
        seen0 += is0 ? 1 : 0;
        seen1 += is1 ? 1 : 0;
        usleep(20000);
    }
    EXPECT_GE(seen0, 3);
    EXPECT_GE(seen1, 3);
    EXPECT_NE(run.errors().find(c.told), std::string::npos) << run.errors();
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 0);
    // phase 1 was on the screen: its first byte, written just after its flip, is in the file
    std::string bytes = programTriggerBytes(readFile(file), readFile(dir + "/report"));
    ASSERT_GE(bytes.size(), 4u);
    for (size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_EQ(static_cast<uint8_t>(bytes[i]), i % 6 < 3 ? 0 : 255) << "frame " << i + 3;
    }
    removeDir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Corners, PhotodiodePatch,
    ::testing::Values(
        // room on the black around a centred image: the output's corner
        PatchCase{"on_the_black",
                  1024,
                  768,
                  {"-width", "640", "-height", "480", "-period", "3"},
                  "--photodiode=top-left,16",
                  0,
                  0,
                  16,
                  "photodiode patch 16x16 at (0,0), on the black beside the image"},
        // an image that fills the output: over the image's corner
        PatchCase{"over_the_image",
                  800,
                  600,
                  {"-width", "800", "-height", "600", "-period", "3"},
                  "--photodiode=bottom-right",
                  800 - 64,
                  600 - 64,
                  64,
                  "photodiode patch 64x64 at (736,536), over the image's corner"},
        PatchCase{"on_the_black_without_gl",
                  1024,
                  768,
                  {"-width", "800", "-height", "600", "-period", "3"},
                  "--photodiode=top-right,100",
                  1024 - 100,
                  0,
                  100,
                  "photodiode patch 100x100 at (924,0), on the black beside the image",
                  false}),
    [](const ::testing::TestParamInfo<PatchCase> &info) { return info.param.name; });

// patrev's own answer to a mode the card lacks, and the platform's line that says why, before
// any trigger byte.
TEST(WindowModes, AnImageLargerThanTheOutputIsRefusedBeforeAnyTrigger) {
    XvfbServer server(800, 600);
    ASSERT_TRUE(server.running());
    std::string dir = makeTempDir();
    std::string file = dir + "/trigger";
    HostRun run(server, {"--trigger-file=" + file}, {"-width", "1024", "-height", "768"});
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(run.output(), "Attemp to switch to non-supported video mode\n");
    EXPECT_NE(run.errors().find("is 800x600; the modes it shows 1:1: 640x480, 800x600\n"),
              std::string::npos)
        << run.errors();
    EXPECT_EQ(readFile(file), "");
    EXPECT_EQ(server.mappedTopWindows(), 0);
    removeDir(dir);
}

// A square that would hide the stimulus: refused before the screen changes, nothing sent.
TEST(WindowModes, APhotodiodeSquareThatWouldCoverTheImageIsRefusedBeforeAnyTrigger) {
    XvfbServer server(800, 600);
    ASSERT_TRUE(server.running());
    std::string dir = makeTempDir();
    std::string file = dir + "/trigger";
    std::string report = dir + "/report.json";
    HostRun run(server,
                {"--trigger-file=" + file, "--report=" + report, "--photodiode=bottom-right,4096"},
                {"-width", "800", "-height", "600"});
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 1);
    EXPECT_NE(run.errors().find("patrev: the 4096-pixel photodiode square does not fit the "
                                "bottom-right corner of the 800x600 output (at most 300 pixels"),
              std::string::npos)
        << run.errors();
    EXPECT_EQ(readFile(file), "");
    EXPECT_EQ(server.mappedTopWindows(), 0);
    // no report of a run that never started, and nothing half-written beside it
    EXPECT_EQ(access(report.c_str(), F_OK), -1);
    DIR *folder = opendir(dir.c_str());
    ASSERT_NE(folder, nullptr);
    for (dirent *entry = readdir(folder); entry != nullptr; entry = readdir(folder)) {
        EXPECT_EQ(std::string(entry->d_name).find("report.json"), std::string::npos)
            << entry->d_name;
    }
    closedir(folder);
    removeDir(dir);
}

// Xvfb has one mode, of its screen's size: the only one a switch can give, and the only size
// offered to patrev with --display-mode=switch, while native mode shows the smaller ones too.
TEST(WindowModes, SwitchOffersOnlyTheDisplaysOwnModes) {
    XvfbServer server(800, 600);
    ASSERT_TRUE(server.running());
    HostRun refused(server, {"--refresh=60", "--display-mode=switch"},
                    {"-width", "640", "-height", "480"});
    int status = -1;
    ASSERT_TRUE(refused.ends(status));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(refused.output(), "Attemp to switch to non-supported video mode\n");
    EXPECT_NE(refused.errors().find("display 0 (X11) is 800x600; the modes it shows 1:1 as modes "
                                    "of their own (--display-mode=switch): 800x600\n"),
              std::string::npos)
        << refused.errors();
    HostRun shown(server, {"--refresh=60", "--display-mode=switch"},
                  {"-width", "800", "-height", "600"});
    double deadline = nowSeconds() + StartSeconds;
    while (shown.errors().find("patrev: display 0 (X11) in switched mode 800x600") ==
               std::string::npos &&
           nowSeconds() < deadline) {
        usleep(50000);
    }
    EXPECT_NE(shown.errors().find("patrev: display 0 (X11) in switched mode 800x600"),
              std::string::npos)
        << shown.errors();
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    ASSERT_TRUE(shown.ends(status));
    EXPECT_EQ(status, 0);
}

struct NoTriggerCase {
    const char *name;
    std::vector<std::string> machine;
    const char *named;  // what the notice names
};

class WindowTrigger : public ::testing::TestWithParam<NoTriggerCase> {};

TEST_P(WindowTrigger, NoTriggerDeviceIsToldOnStandardErrorBeforeTheScreenChanges) {
    const NoTriggerCase &c = GetParam();
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.running());
    HostRun run(server, c.machine, {"-width", "640", "-height", "480"});
    double deadline = nowSeconds() + StartSeconds;
    while (server.mappedTopWindows() == 0 && nowSeconds() < deadline) {
        usleep(50000);
    }
    // by the time the window shows, the notice is there
    EXPECT_NE(run.errors().find(c.named), std::string::npos) << run.errors();
    EXPECT_NE(run.errors().find("no triggers"), std::string::npos) << run.errors();
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Notices, WindowTrigger,
    ::testing::Values(NoTriggerCase{"none_named", {"--refresh=60"}, "--parport="}),
    [](const ::testing::TestParamInfo<NoTriggerCase> &info) { return info.param.name; });

// The notice is for a run that shows something: patrev's own usage text and option errors
// come alone.
TEST(WindowTrigger, NoNoticeWhenPatrevEndsBeforeTheScreenChanges) {
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.running());
    const std::vector<std::vector<std::string>> cases = {
        {"-help"}, {"-size", "0"}, {"-width", "640", "stray"}};
    for (const std::vector<std::string> &arguments : cases) {
        HostRun run(server, {"--refresh=60"}, arguments);
        int status = -1;
        ASSERT_TRUE(run.ends(status));
        EXPECT_EQ(status, 1) << testing::PrintToString(arguments);
        EXPECT_EQ(run.errors().find("no trigger device"), std::string::npos)
            << testing::PrintToString(arguments) << run.errors();
    }
}

}  // namespace

namespace {

struct FatalCase {
    const char *name;
    std::vector<std::string> machine;
    std::vector<std::string> arguments;
    int status;
    const char *inOutput;  // on standard output, from the program
    const char *inErrors;  // on standard error, from the machine
};

class FatalEnd : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalEnd, EndsWithItsStatusAndMessageAndLeavesNoWindow) {
    const FatalCase &c = GetParam();
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.running());
    HostRun run(server, c.machine, c.arguments);
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, c.status);
    EXPECT_NE(run.output().find(c.inOutput), std::string::npos) << run.output();
    EXPECT_NE(run.errors().find(c.inErrors), std::string::npos) << run.errors();
    EXPECT_EQ(server.mappedTopWindows(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FatalEnd,
    ::testing::Values(
        // the renderer's fatal exit after the mode was set: the window goes with the mode
        FatalCase{"illegal_pattern",
                  {"--refresh=60"},
                  {"-pattern", "9", "-width", "640", "-height", "480"},
                  1,
                  "Illegal pattern type: 9",
                  "no frame presented"},
        FatalCase{"no_such_mode",
                  {"--refresh=60"},
                  {"-width", "800", "-height", "768"},
                  1,
                  "Attemp to switch to non-supported video mode\n",
                  ""},
        // a session that was to be recorded and cannot be does not start
        FatalCase{"record_cannot_be_created",
                  {"--refresh=60", "--record=/nonexistent/dir/session.rec"},
                  {"-width", "640", "-height", "480"},
                  1,
                  "",
                  "cannot create the record /nonexistent/dir/session.rec"},
        FatalCase{"unknown_machine_setting",
                  {"--refresh=60", "--serail=/dev/ttyS0"},
                  {},
                  1,
                  "",
                  "unknown machine setting --serail"}),
    [](const ::testing::TestParamInfo<FatalCase> &info) { return info.param.name; });

}  // namespace
