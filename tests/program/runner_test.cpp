// patrev-sim as a user runs it: options, the log, the pictures, the exit statuses.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/text_lines.h"

namespace {

using Outcome = ProgramOutcome;

std::string slurp(const std::string &file) {
    return readWholeFile(file);
}

std::string scratch(const std::string &name) {
    return scratchPath("patrev_sim", name);
}

Outcome runSim(const std::vector<std::string> &arguments) {
    return runProgram(PATREV_SIM, arguments, "patrev_sim");
}

// A log line without its time stamp, and the time stamp.
std::string withoutTime(const std::string &line, long long &time) {
    std::istringstream in(line);
    std::string kind;
    std::string frame;
    in >> kind >> frame >> time;
    std::string rest;
    std::getline(in, rest);
    return kind + " " + frame + rest;
}

const char reversal[] = " 63 63 63 63 63 63 0 0 0 0 0 0 63 0 63";
const char pattern[] = " 0 0 0 0 0 0 63 63 63 63 63 63 63 0 63";

TEST(Runner, LogsEveryLoadAndTriggerInOrder) {
    const std::string log = scratch("log.txt");
    const Outcome run = runSim({"--frames", "6", "--log", log, "--", "-period", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> logged = textLines(slurp(log));
    const std::vector<std::string> expected = {
        std::string("load 1") + reversal, std::string("load 2") + pattern,
        std::string("load 3") + reversal, "lpt 3 0",
        std::string("load 4") + reversal, "lpt 4 0",
        std::string("load 5") + pattern,  "lpt 5 255",
        std::string("load 6") + pattern,  "lpt 6 255",
    };
    ASSERT_EQ(logged.size(), expected.size());
    long long previous = -1;
    std::vector<long long> loadTimes;
    for (size_t i = 0; i < logged.size(); ++i) {
        long long time = 0;
        EXPECT_EQ(withoutTime(logged[i], time), expected[i]);
        EXPECT_GE(time, previous) << logged[i];
        previous = time;
        if (logged[i].rfind("load", 0) == 0) {
            loadTimes.push_back(time);
        }
    }
    // The loop's loads one 60 Hz frame apart, give or take the rounding to microseconds.
    for (size_t i = 3; i < loadTimes.size(); ++i) {
        EXPECT_NEAR(loadTimes[i] - loadTimes[i - 1], 16667, 2) << i;
    }
}

TEST(Runner, RefreshRateSetsTheFrameLength) {
    const std::string log = scratch("log100.txt");
    ASSERT_EQ(runSim({"--refresh", "100", "--frames", "6", "--log", log}).status, 0);
    std::vector<long long> loadTimes;
    for (const std::string &line : textLines(slurp(log))) {
        long long time = 0;
        withoutTime(line, time);
        if (line.rfind("load", 0) == 0) {
            loadTimes.push_back(time);
        }
    }
    ASSERT_EQ(loadTimes.size(), 6u);
    EXPECT_NEAR(loadTimes[5] - loadTimes[4], 10000, 2);
}

TEST(Runner, PixelCostLengthensTheFirstDraw) {
    const std::string log = scratch("logpixel.txt");
    ASSERT_EQ(runSim({"--pixel-ns", "1000", "--frames", "3", "--log", log}).status, 0);
    std::vector<long long> loadTimes;
    for (const std::string &line : textLines(slurp(log))) {
        long long time = 0;
        withoutTime(line, time);
        if (line.rfind("load", 0) == 0) {
            loadTimes.push_back(time);
        }
    }
    ASSERT_EQ(loadTimes.size(), 3u);
    // 1024 x 768 pixels at 1 us each lie between the start-up loads and the first frame.
    EXPECT_GE(loadTimes[2] - loadTimes[1], 1024 * 768);
}

std::vector<uint8_t> readPgm(const std::string &file, int &width, int &height) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    in.read(reinterpret_cast<char *>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    if (magic != "P5" || maxval != 255 || !in) {
        return {};
    }
    return pixels;
}

std::vector<uint8_t> readPng(const std::string &file, int &width, int &height) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0) {
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        return {};
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

TEST(Runner, WritesIndicesAndWhatTheViewerSees) {
    const std::string indices = scratch("frame.pgm");
    const std::string counter = scratch("counter.png");
    const std::string shown = scratch("pattern.png");
    const Outcome run = runSim({"--frames", "160", "--at", "50:indices:" + indices, "--at",
                                "50:screen:" + counter, "--at", "150:screen:" + shown});
    ASSERT_EQ(run.status, 0) << run.err;
    int width = 0;
    int height = 0;
    const std::vector<uint8_t> frame = readPgm(indices, width, height);
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 768);
    ASSERT_EQ(frame.size(), 1024u * 768);
    EXPECT_EQ(frame[16], 0);
    EXPECT_EQ(frame[17], 3);
    EXPECT_EQ(frame[384 * 1024 + 512], 4);

    struct Picture {
        const std::string &file;
        std::vector<int> index0;
        std::vector<int> index3;
    };
    // Load 50 falls in phase 0 (reversal counter palette), load 150 in phase 1.
    for (const Picture &p : {Picture{counter, {255, 255, 255}, {0, 0, 0}},
                             Picture{shown, {0, 0, 0}, {255, 255, 255}}}) {
        const std::vector<uint8_t> rgb = readPng(p.file, width, height);
        ASSERT_EQ(rgb.size(), 1024u * 768 * 3) << p.file;
        EXPECT_EQ(std::vector<int>(rgb.begin() + 16 * 3, rgb.begin() + 17 * 3), p.index0);
        EXPECT_EQ(std::vector<int>(rgb.begin() + 17 * 3, rgb.begin() + 18 * 3), p.index3);
        const size_t centre = (384u * 1024 + 512) * 3;
        EXPECT_EQ(std::vector<int>(rgb.begin() + centre, rgb.begin() + centre + 3),
                  (std::vector<int>{255, 0, 255}));
    }
}

TEST(Runner, KeyAndSerialEventsReachPatrev) {
    struct Case {
        std::string event;
        int centrePixel;  // index at the centre after the event
    };
    // #100 is d (hide the disc); ext:44 is F10, whose scan code is the code of D.
    for (const Case &c :
         {Case{"10:key:#100", 2}, Case{"10:key:d", 2}, Case{"10:key:ext:44", 4},
          Case{"10:serial:fixsize\\x200\\rdraw\\r", 2}, Case{"10:serial:fixsize 0\\ndraw\\n", 2}}) {
        const std::string indices = scratch("event.pgm");
        std::remove(indices.c_str());
        const Outcome run =
            runSim({"--frames", "30", "--at", c.event, "--at", "29:indices:" + indices});
        ASSERT_EQ(run.status, 0) << c.event << run.err;
        int width = 0;
        int height = 0;
        const std::vector<uint8_t> frame = readPgm(indices, width, height);
        ASSERT_EQ(frame.size(), 1024u * 768) << c.event;
        // (512, 384) is index 2 or 3 of the checkerboard without the disc: 2 at even parity.
        EXPECT_EQ(frame[384 * 1024 + 512], c.centrePixel) << c.event;
    }
}

TEST(Runner, EscapeAsAnEventEndsEarly) {
    const std::string log = scratch("logesc.txt");
    ASSERT_EQ(runSim({"--at", "4:key:esc", "--log", log}).status, 0);
    EXPECT_EQ(textLines(slurp(log)).size(), 4u + 2u);  // loads 1 to 4, triggers of loads 3 and 4
}

TEST(Runner, PassesPatrevsOutputAndStatus) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string outputStart;
    };
    for (const Case &c : {
             Case{{"--", "-help"}, 1, "\nUsage:\n"},
             Case{{"--", "-width", "800"}, 1, "Attemp to switch to non-supported video mode\n"},
             Case{{"--no-vbe"}, 1, "No VESA VBE detected\n"},
             Case{{"--com", "0,2F8,0,0"}, 1, "Non existing port !"},
             Case{{"--modes", "101:640x480x8", "--frames", "3", "--", "-width", "640", "-height",
                   "480"},
                  0,
                  ""},
             Case{{"--modes", "101:640x480x8", "--frames", "3"}, 1, "Attemp"},
             Case{{"--modes", "101:1024x768x16,105:1024x768x8/4", "--frames", "3"}, 0, ""},
             Case{{"--rts-flow", "off", "--frames", "3"}, 0, ""},
         }) {
        const Outcome run = runSim(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments[0] << run.err;
        EXPECT_EQ(run.out.rfind(c.outputStart, 0), 0u) << c.arguments[0] << ": " << run.out;
    }
}

TEST(Runner, RefusesBadOptionsWithStatusTwo) {
    const std::vector<std::vector<std::string>> bad = {
        {"--frames"},
        {"--frames", "x"},
        {"--frames", "-1"},
        {"--at", "5"},
        {"--at", "x:key:a"},
        {"--at", "5:key:ab"},
        {"--at", "5:key:#256"},
        {"--at", "5:key:ext:zz"},
        {"--at", "5:key"},
        {"--at", "5:serial:\\q"},
        {"--at", "5:serial:\\x4"},
        {"--at", "5:serial:ab\\"},
        {"--at", "5:indices:"},
        {"--at", "5:sound:beep"},
        {"--modes", "105:1024x768"},
        {"--modes", "105:1024x768x7"},
        {"--modes", "zz:1024x768x8"},
        {"--modes", "105:0x768x8"},
        {"--com", "3F8,2F8"},
        {"--com", "3F8,2F8,0,XYZ"},
        {"--com", "FFFF,0,0,0"},  // the registers would wrap to port 0004
        {"--com", "3F8,FFF9,0,0"},
        {"--refresh", "0"},
        {"--refresh", "abc"},
        // NaN, the infinities, and rates at which a frame outlasts any session
        {"--refresh", "nan"},
        {"--refresh", "inf"},
        {"--refresh", "-inf"},
        {"--refresh", "1e-11"},
        {"--refresh", "0.5"},
        {"--frames", "nan"},
        {"--pixel-ns", "inf"},
        {"--pixel-ns", "-1"},
        {"--rts-flow", "maybe"},
        {"--bogus"},
        {"stray"},
        {"--frames="},
        {"--frames=x"},
        {"--no-vbe=1"},
        {"--help=me"},
        {"--bogus=1"},
    };
    for (const std::vector<std::string> &arguments : bad) {
        const Outcome run = runSim(arguments);
        const std::string shown = arguments.size() > 1 ? arguments[1] : arguments[0];
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.err.rfind("patrev-sim: ", 0), 0u) << shown << ": " << run.err;
        EXPECT_EQ(run.out, "") << shown;
    }
}

TEST(Runner, AValueAfterAnEqualsSignIsTheSameAsAfterABlank) {
    const std::string spacedLog = scratch("spaced.log");
    const std::string joinedLog = scratch("joined.log");
    const Outcome spaced =
        runSim({"--frames", "8", "--refresh", "100", "--pixel-ns", "50", "--modes",
                "105:1024x768x8/4", "--com", "3F8,2F8,0,0", "--rts-flow", "off", "--at",
                "5:serial:fixcolor 5\\r", "--log", spacedLog, "--", "-period", "2"});
    const Outcome joined =
        runSim({"--frames=8", "--refresh=100", "--pixel-ns=50", "--modes=105:1024x768x8/4",
                "--com=3F8,2F8,0,0", "--rts-flow=off", "--at=5:serial:fixcolor 5\\r",
                "--log=" + joinedLog, "--", "-period", "2"});
    ASSERT_EQ(spaced.status, 0) << spaced.err;
    ASSERT_EQ(joined.status, 0) << joined.err;
    const std::string log = slurp(spacedLog);
    EXPECT_EQ(textLines(log).size(), 8u + 6u);
    EXPECT_NE(log.find(" 63 63 0\n"), std::string::npos) << "the yellow disc of fixcolor 5";
    EXPECT_EQ(slurp(joinedLog), log);
}

TEST(Runner, AnEventTheRunNeverReachesIsAnError) {
    struct Case {
        std::vector<std::string> arguments;
        std::string event;  // named on standard error, or "" when the run reaches every event
    };
    const std::string late = scratch("late.png");
    const std::string last = scratch("last.png");
    for (const Case &c : {
             Case{{"--frames", "10", "--at", "50:screen:" + late}, "50:screen:" + late},
             Case{{"--at", "4:key:esc", "--at", "6:key:a"}, "6:key:a"},
             Case{{"--frames", "10", "--at", "11:serial:draw\\r"}, "11:serial:draw\\r"},
             Case{{"--frames", "10", "--at", "10:screen:" + last}, ""},
         }) {
        std::remove(late.c_str());
        std::remove(last.c_str());
        const Outcome run = runSim(c.arguments);
        if (c.event.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(std::ifstream(last).good()) << "the picture at the last load";
            continue;
        }
        EXPECT_EQ(run.status, 2) << c.event;
        EXPECT_NE(run.err.find("patrev-sim: --at " + c.event + " not done"), std::string::npos)
            << run.err;
        EXPECT_FALSE(std::ifstream(late).good()) << c.event;
    }
}

TEST(Runner, HelpNamesEveryOption) {
    const Outcome run = runSim({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char *name : {"--frames",
                             "--at",
                             "key:",
                             "esc",
                             "#NNN",
                             "ext:",
                             "serial:",
                             "\\xHH",
                             "indices:",
                             "screen:",
                             "--log",
                             "load FRAME TIME_US",
                             "lpt FRAME TIME_US VALUE",
                             "--no-vbe",
                             "--modes",
                             "--com",
                             "--refresh",
                             "--pixel-ns",
                             "--rts-flow",
                             "--help",
                             "\"--\""}) {
        EXPECT_NE(run.out.find(name), std::string::npos) << name;
    }
}

TEST(Runner, PictureWithoutAGraphicsModeIsARunnerError) {
    const Outcome run = runSim({"--frames", "3", "--at", "0:screen:" + scratch("none.png")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("no graphics mode"), std::string::npos) << run.err;
}

TEST(Runner, AHangingRunEndsWithItsOwnStatus) {
    // Four seconds a pixel: the first draw takes days of simulated time without a frame.
    const Outcome run = runSim({"--pixel-ns", "4000000000", "--", "-period", "5"});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("the simulated session hangs at frame 2: no frame for 3600 s"),
              std::string::npos)
        << run.err;
}

}  // namespace
