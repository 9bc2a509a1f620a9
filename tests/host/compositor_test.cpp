// The patrev executable on real Wayland compositors: weston with its X11 backend on a private
// Xvfb (it has a seat there, so keys reach the window), at output scale 1 and 2, with and
// without XWayland; cage, a wlroots kiosk compositor, headless and as an unprivileged user. On
// each, patrev shows the simulated PC's picture 1:1 at the centre of the output, or refuses
// before any trigger byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/host/xvfb_harness.h"

namespace {

const double StartSeconds = 60;  // a software compositor beside the sanitizer build on 2 cores
const double EndSeconds = 20;
const uid_t Unprivileged = 65534;  // nobody: cage refuses to run as root

bool installed(const char *program) {
    std::string dir = makeTempDir();
    ChildProcess which = startChild({"sh", "-c", std::string("command -v ") + program}, {}, dir);
    int status = -1;
    bool found = waitChild(which, 10, status) && status == 0;
    removeDir(dir);
    return found;
}

// Waits (bounded) until the file holds the text.
bool waitForText(const std::string &path, const std::string &text, double seconds) {
    double deadline = nowSeconds() + seconds;
    while (nowSeconds() < deadline) {
        if (readFile(path).find(text) != std::string::npos) {
            return true;
        }
        usleep(20000);
    }
    return false;
}

size_t countOf(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The simulated PC's picture of phase 0 (frame 3, or later by offset) and phase 1 for these
// arguments, after a script.
bool simulatedPhases(const std::vector<std::string> &arguments, int period, RgbImage &phase0,
                     RgbImage &phase1, const std::vector<std::string> &script = {},
                     int offset = 0) {
    std::string dir = makeTempDir();
    std::vector<std::string> argv = {PATREV_SIM_EXE, "--frames",
                                     std::to_string(4 + period + offset)};
    argv.insert(argv.end(), script.begin(), script.end());
    argv.insert(argv.end(),
                {"--at", std::to_string(3 + offset) + ":screen:" + dir + "/phase0.png", "--at",
                 std::to_string(3 + period + offset) + ":screen:" + dir + "/phase1.png", "--"});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess sim = startChild(argv, {}, dir);
    int status = -1;
    bool ok = waitChild(sim, 60, status) && status == 0 && readPng(dir + "/phase0.png", phase0) &&
              readPng(dir + "/phase1.png", phase1);
    removeDir(dir);
    return ok;
}

std::vector<std::string> patrevBaseEnvironment() {
    return {std::string("LSAN_OPTIONS=suppressions=") + PATREV_HOST_LSAN_SUPPRESSIONS,
            "LP_NUM_THREADS=0", "MESA_SHADER_CACHE_DISABLE=true"};
}

// A runtime folder of the test's own, as Wayland wants it: private to its user.
std::string runtimeDirFor(uid_t user) {
    std::string dir = makeTempDir();
    chmod(dir.c_str(), 0700);
    if (geteuid() == 0 && user != 0) {
        if (chown(dir.c_str(), user, static_cast<gid_t>(user)) != 0) {
            return "";
        }
    }
    return dir;
}

// weston with its X11 backend, its output a window on the Xvfb of the test.
class Weston {
public:
    Weston(const XvfbServer &server, int width, int height, int scale, bool xwayland,
           int idleSeconds = 0)
        : dir_(makeTempDir()), runtime_(runtimeDirFor(0)) {
        std::vector<std::string> argv = {"weston",
                                         "--backend=x11-backend.so",
                                         "--width=" + std::to_string(width),
                                         "--height=" + std::to_string(height),
                                         "--scale=" + std::to_string(scale),
                                         "--socket=" + Socket,
                                         "--idle-time=" + std::to_string(idleSeconds),
                                         "--use-pixman",
                                         "--debug"};  // the screenshooter
        if (xwayland) {
            argv.push_back("--xwayland");
        }
        child_ = startChild(
            argv, {"DISPLAY=" + server.display(), "XDG_RUNTIME_DIR=" + runtime_, "WAYLAND_DISPLAY"},
            dir_);
        double deadline = nowSeconds() + StartSeconds;
        struct stat socket;
        while (nowSeconds() < deadline && stat((runtime_ + "/" + Socket).c_str(), &socket) != 0) {
            usleep(20000);
        }
        ready_ = stat((runtime_ + "/" + Socket).c_str(), &socket) == 0;
        const std::string Listening = "xserver listening on display ";
        if (ready_ && xwayland) {
            ready_ = waitForText(child_.errorFile, Listening, StartSeconds);
            std::string log = readFile(child_.errorFile);
            size_t at = log.find(Listening);
            if (at != std::string::npos) {
                size_t from = at + Listening.size();
                xDisplay_ = log.substr(from, log.find_first_not_of(":0123456789", from) - from);
            }
        }
    }
    ~Weston() {
        killChild(child_);
        removeDir(dir_);
        removeDir(runtime_);
    }
    bool ready() const { return ready_; }
    void kill() { killChild(child_); }
    std::string log() const { return readFile(child_.errorFile); }
    // patrev on Wayland itself, through XWayland, or as the desktop's own terminal starts it
    // (both displays named, SDL's driver left to patrev)
    enum Through { OnWayland, OnXwayland, AsTheDesktop };
    std::vector<std::string> environment(Through through) const {
        std::vector<std::string> environment = patrevBaseEnvironment();
        environment.push_back("XDG_RUNTIME_DIR=" + runtime_);
        environment.push_back("WAYLAND_DISPLAY=" + Socket);
        if (through == OnWayland) {
            environment.push_back("DISPLAY");
            environment.push_back("SDL_VIDEODRIVER=wayland");
        } else {
            environment.push_back("DISPLAY=" + xDisplay_);
            environment.push_back(through == OnXwayland ? "SDL_VIDEODRIVER=x11"
                                                        : "SDL_VIDEODRIVER");
        }
        return environment;
    }
    // The output in pixels, through weston's own screenshooter (a PNG in the folder it runs in).
    bool screenshot(RgbImage &image) const {
        std::string dir = makeTempDir();
        std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime_,
                                                "WAYLAND_DISPLAY=" + Socket, "DISPLAY"};
        ChildProcess shooter = startChild(
            {"sh", "-c", "cd \"$0\" && exec weston-screenshooter", dir}, environment, dir);
        int status = -1;
        bool ok = waitChild(shooter, 20, status) && status == 0;
        ok = ok && readPng(firstScreenshot(dir), image);
        removeDir(dir);
        return ok;
    }

private:
    static std::string firstScreenshot(const std::string &dir) {
        std::string listing = makeTempDir();
        ChildProcess list = startChild(
            {"sh", "-c", "ls \"$0\"/wayland-screenshot-*.png | head -n 1", dir}, {}, listing);
        int status = -1;
        std::string path;
        if (waitChild(list, 10, status) && status == 0) {
            path = readFile(list.outputFile);
            while (!path.empty() && path.back() == '\n') {
                path.pop_back();
            }
        }
        removeDir(listing);
        return path;
    }
    const std::string Socket = "wayland-patrev-test";
    std::string dir_;
    std::string runtime_;
    std::string xDisplay_;
    ChildProcess child_;
    bool ready_ = false;
};

class PatrevRun {
public:
    PatrevRun(const std::vector<std::string> &environment, const std::vector<std::string> &machine,
              const std::vector<std::string> &arguments)
        : dir_(makeTempDir()) {
        std::vector<std::string> argv = {PATREV_HOST_EXE, "--trigger-file=" + triggers()};
        argv.insert(argv.end(), machine.begin(), machine.end());
        argv.push_back("--");
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        child_ = startChild(argv, environment, dir_);
    }
    ~PatrevRun() {
        killChild(child_);
        removeDir(dir_);
    }
    std::string triggers() const { return dir_ + "/triggers"; }
    std::string output() const { return readFile(child_.outputFile); }
    std::string errors() const { return readFile(child_.errorFile); }
    const std::string &errorFile() const { return child_.errorFile; }
    bool ends(int &status) { return waitChild(child_, EndSeconds, status); }
    ChildProcess &child() { return child_; }
    bool running() const { return child_.pid > 0 && kill(child_.pid, 0) == 0; }
    void signal(int number) const {
        if (child_.pid > 0) {
            kill(child_.pid, number);
        }
    }

private:
    std::string dir_;
    ChildProcess child_;
};

// Screenshots until one shows a phase's picture 1:1 at the centre of the output.
::testing::AssertionResult showsAPhase(const Weston &weston, const RgbImage &phase0,
                                       const RgbImage &phase1, int width, int height) {
    RgbImage want0 = placeOnBlack(phase0, width, height);
    RgbImage want1 = placeOnBlack(phase1, width, height);
    std::string last = "no screenshot";
    double deadline = nowSeconds() + StartSeconds;
    while (nowSeconds() < deadline) {
        RgbImage shot;
        if (weston.screenshot(shot)) {
            if (shot == want0 || shot == want1) {
                return ::testing::AssertionSuccess();
            }
            last = describeDifference(shot, want0);
        }
        usleep(50000);
    }
    return ::testing::AssertionFailure() << "against phase 0: " << last;
}

struct WestonCase {
    const char *name;
    int width;  // the output in weston's units
    int height;
    int scale;
    std::vector<std::string> machine;
    std::vector<std::string> arguments;
    const char *told;  // on standard error: the start line, or the refusal
    bool refused;
};

class WestonDisplay : public ::testing::TestWithParam<WestonCase> {};

TEST_P(WestonDisplay, ShowsTheSimulatedPictureOneToOneOrRefusesBeforeAnyTrigger) {
    const WestonCase &c = GetParam();
    if (!installed("weston") || !installed("weston-screenshooter")) {
        GTEST_SKIP() << "weston is not installed (scripts/install-deps)";
    }
    const int pixelsWide = c.width * c.scale;
    const int pixelsHigh = c.height * c.scale;
    XvfbServer server(pixelsWide, pixelsHigh);
    ASSERT_TRUE(server.running());
    Weston weston(server, c.width, c.height, c.scale, false);
    ASSERT_TRUE(weston.ready()) << weston.log();
    PatrevRun run(weston.environment(Weston::OnWayland), c.machine, c.arguments);
    if (c.refused) {
        int status = -1;
        ASSERT_TRUE(run.ends(status)) << run.errors();
        EXPECT_EQ(status, 1);
        EXPECT_NE(run.errors().find(c.told), std::string::npos) << run.errors();
        EXPECT_EQ(readFile(run.triggers()), "") << "trigger bytes went out";
        EXPECT_EQ(run.output(), "Attemp to switch to non-supported video mode\n");
        return;
    }
    RgbImage phase0;
    RgbImage phase1;
    ASSERT_TRUE(simulatedPhases(c.arguments, 30, phase0, phase1));
    ASSERT_TRUE(waitForText(run.errorFile(), c.told, StartSeconds)) << run.errors();
    EXPECT_TRUE(showsAPhase(weston, phase0, phase1, pixelsWide, pixelsHigh)) << run.errors();
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(run.ends(status)) << run.errors();
    EXPECT_EQ(status, 0) << run.errors();
    EXPECT_NE(run.errors().find("ended by Escape, exit status 0"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WestonDisplay,
    ::testing::Values(
        WestonCase{"wayland_image_smaller",
                   1024,
                   768,
                   1,
                   {},
                   {"-pattern", "6", "-width", "640", "-height", "480", "-period", "30"},
                   "patrev: display 0 (Wayland) in native mode 1024x768, 60 Hz reported, the "
                   "640x480 image 1:1 at (192,144) on black",
                   false},
        WestonCase{"wayland_image_equal",
                   1024,
                   768,
                   1,
                   {},
                   {"-period", "30"},
                   "patrev: display 0 (Wayland) in native mode 1024x768, 60 Hz reported, the "
                   "image fills it 1:1",
                   false},
        // the output's real pixels, never 2x2 blocks of the one-pixel checkerboard
        WestonCase{"wayland_scale_2",
                   512,
                   384,
                   2,
                   {},
                   {"-pattern", "4", "-mode", "1", "-width", "800", "-height", "600", "-period",
                    "30", "-onsetwidth", "15"},
                   "patrev: display 0 (Wayland) in native mode 1024x768, 60 Hz reported, the "
                   "800x600 image 1:1 at (112,84) on black",
                   false},
        WestonCase{"wayland_switch_refused",
                   1024,
                   768,
                   1,
                   {"--display-mode=switch"},
                   {"-width", "640", "-height", "480"},
                   "patrev: --display-mode=switch: Wayland cannot switch the display's mode",
                   true},
        // patrev's own answer to a mode the card lacks, and the platform's line that says why
        WestonCase{"wayland_image_larger",
                   800,
                   600,
                   1,
                   {},
                   {"-width", "1024", "-height", "768"},
                   "patrev: display 0 (Wayland) is 800x600; the modes it shows 1:1: 640x480, "
                   "800x600\n",
                   true}),
    [](const ::testing::TestParamInfo<WestonCase> &info) { return info.param.name; });

// XWayland tells patrev nothing of what the compositor shows or blanks: every run there, a
// preview too, is refused before any trigger byte, with what to do for the way it came about.
TEST(XwaylandRefused, EveryRunIsRefusedBeforeAnyTriggerWithWhatToDo) {
    if (!installed("weston")) {
        GTEST_SKIP() << "weston is not installed (scripts/install-deps)";
    }
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.running());
    Weston weston(server, 640, 480, 1, true);
    ASSERT_TRUE(weston.ready()) << weston.log();
    struct Case {
        const char *name;
        std::vector<std::string> changed;  // of the environment XWayland is asked for by
        std::vector<std::string> machine;
        const char *todo;
    };
    const Case cases[] = {
        {"the driver asked for", {}, {}, "unset SDL_VIDEODRIVER (it names \"x11\")"},
        {"a preview", {}, {"--windowed"}, "unset SDL_VIDEODRIVER (it names \"x11\")"},
        {"no Wayland display named",
         {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"},
         {},
         "WAYLAND_DISPLAY is not set; set it to the compositor's socket"},
        // SDL tries Wayland first and, failing, takes the X display
        {"a Wayland display that is not there",
         {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY=wayland-gone"},
         {},
         "SDL could not open the Wayland display \"wayland-gone\" named by WAYLAND_DISPLAY"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> environment = weston.environment(Weston::OnXwayland);
        for (const std::string &change : c.changed) {
            std::string name = change.substr(0, change.find('='));
            for (std::string &entry : environment) {
                if (entry.substr(0, entry.find('=')) == name) {
                    entry = change;
                }
            }
        }
        PatrevRun run(environment, c.machine, {"-width", "640", "-height", "480"});
        int status = -1;
        ASSERT_TRUE(run.ends(status)) << run.errors();
        EXPECT_EQ(status, 1);
        EXPECT_NE(run.errors().find("patrev: display 0 is XWayland's, which tells no client what "
                                    "the compositor shows: frames it drops would go uncounted "
                                    "and a blanked or locked screen would not end the run; run "
                                    "on Wayland itself, or in an X session or on the console: "),
                  std::string::npos)
            << run.errors();
        EXPECT_NE(run.errors().find(c.todo), std::string::npos) << run.errors();
        EXPECT_EQ(readFile(run.triggers()), "") << "trigger bytes went out";
        EXPECT_EQ(run.output(), "Attemp to switch to non-supported video mode\n");
    }
}

TEST(WestonLoss, TheCompositorKilledIsTheDisplayGoingAwayNeverAnEscape) {
    if (!installed("weston")) {
        GTEST_SKIP() << "weston is not installed (scripts/install-deps)";
    }
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.running());
    Weston weston(server, 640, 480, 1, false);
    ASSERT_TRUE(weston.ready()) << weston.log();
    PatrevRun run(weston.environment(Weston::OnWayland), {}, {"-width", "640", "-height", "480"});
    ASSERT_TRUE(
        waitForText(run.errorFile(), "patrev: display 0 (Wayland) in native mode", StartSeconds))
        << run.errors();
    // frames are out before the compositor goes
    double deadline = nowSeconds() + StartSeconds;
    while (readFile(run.triggers()).size() < 5 && nowSeconds() < deadline) {
        usleep(20000);
    }
    weston.kill();
    int status = -1;
    ASSERT_TRUE(run.ends(status)) << run.errors();
    EXPECT_EQ(status, 1);
    EXPECT_NE(run.errors().find("patrev: the display went away at frame "), std::string::npos)
        << run.errors();
    EXPECT_NE(run.errors().find("ended by display lost, exit status 1"), std::string::npos);
}

// Anything but black in the output's top rows, which the 640x480 image leaves to the surround:
// the desktop, or the shell's panel over the stimulus.
bool topRowsShowTheDesktop(const RgbImage &shot) {
    const int rows = 32;  // the panel's height and more
    for (size_t at = 0; at < static_cast<size_t>(shot.width) * rows * 3 && at < shot.rgb.size();
         ++at) {
        if (shot.rgb[at] != 0) {
            return true;
        }
    }
    return false;
}

// weston's desktop shell has a panel, drawn over a full-screen window that has lost the focus:
// no trigger goes out before the window is full screen over it, and the panel's coming back
// over the surround, when another window takes the focus, is told as such.
TEST(WestonPanel, NoTriggerBeforeTheWindowCoversThePanelAndItsReturnIsTold) {
    if (!installed("weston") || !installed("weston-screenshooter") || !installed("weston-flower")) {
        GTEST_SKIP() << "weston and its demo clients are not installed (scripts/install-deps)";
    }
    const int width = 1024;
    const int height = 768;
    XvfbServer server(width, height);
    ASSERT_TRUE(server.running());
    Weston weston(server, width, height, 1, false);
    ASSERT_TRUE(weston.ready()) << weston.log();
    const std::vector<std::string> arguments = {"-pattern", "6",   "-width",  "640",
                                                "-height",  "480", "-period", "30"};
    RgbImage phase0;
    RgbImage phase1;
    ASSERT_TRUE(simulatedPhases(arguments, 30, phase0, phase1));
    const RgbImage want0 = placeOnBlack(phase0, width, height);
    const RgbImage want1 = placeOnBlack(phase1, width, height);
    PatrevRun run(weston.environment(Weston::OnWayland), {}, arguments);
    // a shot begun after a trigger byte was out must not show the desktop
    bool shown = false;
    double deadline = nowSeconds() + StartSeconds;
    while (!shown && nowSeconds() < deadline) {
        size_t before = readFile(run.triggers()).size();
        RgbImage shot;
        if (!weston.screenshot(shot)) {
            continue;
        }
        ASSERT_FALSE(before > 0 && topRowsShowTheDesktop(shot))
            << before << " trigger bytes were out with the desktop on the screen";
        shown = shot == want0 || shot == want1;
    }
    ASSERT_TRUE(shown) << run.errors();

    std::vector<std::string> environment = weston.environment(Weston::OnWayland);
    std::string dir = makeTempDir();
    ChildProcess other = startChild({"weston-flower"}, environment, dir);
    EXPECT_TRUE(waitForText(run.errorFile(),
                            "the compositor may now draw its panel and the window that took the "
                            "focus over the stimulus",
                            StartSeconds))
        << run.errors();
    // what the notice says is what the screen shows
    bool panelOver = false;
    deadline = nowSeconds() + StartSeconds;
    while (!panelOver && nowSeconds() < deadline) {
        RgbImage shot;
        panelOver = weston.screenshot(shot) && topRowsShowTheDesktop(shot);
    }
    EXPECT_TRUE(panelOver);
    killChild(other);
    removeDir(dir);
    ASSERT_TRUE(waitForText(run.errorFile(), "the stimulus window has the focus again at frame",
                            StartSeconds))
        << run.errors();
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(run.ends(status)) << run.errors();
    EXPECT_EQ(status, 0) << run.errors();
    EXPECT_NE(run.errors().find("WARNING: the stimulus window lost the focus once"),
              std::string::npos)
        << run.errors();
}

// A remote resolution change opens the window of the new mode: no decorations to crash in.
TEST(WestonRemote, AResolutionChangeUnderWaylandKeepsRunning) {
    if (!installed("weston") || !installed("weston-screenshooter")) {
        GTEST_SKIP() << "weston is not installed (scripts/install-deps)";
    }
    std::string slave;
    int master = openPseudoTerminal(slave);
    ASSERT_GE(master, 0);
    XvfbServer server(1024, 768);
    ASSERT_TRUE(server.running());
    Weston weston(server, 1024, 768, 1, false);
    ASSERT_TRUE(weston.ready()) << weston.log();
    PatrevRun run(weston.environment(Weston::OnWayland), {"--serial=" + slave}, {"-period", "30"});
    const std::string StartLine = "patrev: display 0 (Wayland) in native mode 1024x768";
    ASSERT_TRUE(waitForText(run.errorFile(), StartLine, StartSeconds)) << run.errors();
    for (const char *line : {"width 640\r", "draw\r"}) {
        ASSERT_EQ(write(master, line, strlen(line)), static_cast<ssize_t>(strlen(line)));
        usleep(150000);  // slower than the frames, as a sender at 9600 baud would not overrun
    }
    double deadline = nowSeconds() + StartSeconds;
    while (countOf(run.errors(), StartLine) < 2 && run.running() && nowSeconds() < deadline) {
        usleep(20000);
    }
    ASSERT_EQ(countOf(run.errors(), StartLine), 2u) << run.errors();
    EXPECT_NE(run.errors().find("the 640x480 image 1:1 at (192,144) on black"), std::string::npos)
        << run.errors();
    RgbImage phase0;
    RgbImage phase1;
    ASSERT_TRUE(simulatedPhases({"-period", "30"}, 30, phase0, phase1,
                                {"--at", "2:serial:width 640\\rdraw\\r"}, 10));
    EXPECT_TRUE(showsAPhase(weston, phase0, phase1, 1024, 768));
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(run.ends(status)) << run.errors();
    EXPECT_EQ(status, 0) << run.errors();
    close(master);
}

// cage refuses root: as root the test hands it to nobody, with a runtime folder of nobody's.
class Cage {
public:
    explicit Cage(const std::vector<std::string> &patrev)
        : user_(geteuid() == 0 ? Unprivileged : geteuid()), runtime_(runtimeDirFor(user_)) {
        std::vector<std::string> argv;
        if (geteuid() == 0) {
            argv = {"setpriv", "--reuid=" + std::to_string(user_),
                    "--regid=" + std::to_string(user_), "--clear-groups"};
        }
        argv.insert(argv.end(), {"cage", "--"});
        argv.insert(argv.end(), patrev.begin(), patrev.end());
        std::vector<std::string> environment = patrevBaseEnvironment();
        environment.insert(
            environment.end(),
            {"XDG_RUNTIME_DIR=" + runtime_, "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
             "WLR_LIBINPUT_NO_DEVICES=1", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=wayland"});
        child_ = startChild(argv, environment, runtime_);
    }
    ~Cage() {
        killChild(child_);
        removeDir(runtime_);
    }
    const std::string &runtime() const { return runtime_; }
    std::string errors() const { return readFile(child_.errorFile); }
    std::string output() const { return readFile(child_.outputFile); }
    const std::string &errorFile() const { return child_.errorFile; }
    bool ends(int &status) { return waitChild(child_, EndSeconds, status); }
    ChildProcess &child() { return child_; }
    void kill() { killChild(child_); }
    // grim, as cage's user, on its only output
    bool screenshot(RgbImage &image) const {
        std::string file = runtime_ + "/shot.png";
        std::vector<std::string> argv;
        if (geteuid() == 0) {
            argv = {"setpriv", "--reuid=" + std::to_string(user_),
                    "--regid=" + std::to_string(user_), "--clear-groups"};
        }
        argv.insert(argv.end(), {"grim", file});
        std::string dir = makeTempDir();
        ChildProcess grim =
            startChild(argv, {"XDG_RUNTIME_DIR=" + runtime_, "WAYLAND_DISPLAY=wayland-0"}, dir);
        int status = -1;
        bool ok = waitChild(grim, 20, status) && status == 0 && readPng(file, image);
        removeDir(dir);
        return ok;
    }

private:
    uid_t user_;
    std::string runtime_;
    ChildProcess child_;
};

TEST(CageDisplay, ShowsTheSimulatedPictureAtTheCentreAndItsLossEndsTheRun) {
    if (!installed("cage") || !installed("grim")) {
        GTEST_SKIP() << "cage or grim is not installed (scripts/install-deps)";
    }
    std::vector<std::string> arguments = {"-pattern", "6",   "-width",  "640",
                                          "-height",  "480", "-period", "30"};
    RgbImage phase0;
    RgbImage phase1;
    ASSERT_TRUE(simulatedPhases(arguments, 30, phase0, phase1));
    std::string runtime = runtimeDirFor(geteuid() == 0 ? Unprivileged : geteuid());
    std::vector<std::string> patrev = {PATREV_HOST_EXE, "--trigger-file=" + runtime + "/t", "--"};
    patrev.insert(patrev.end(), arguments.begin(), arguments.end());
    Cage cage(patrev);
    ASSERT_TRUE(waitForText(cage.errorFile(),
                            "patrev: display 0 (Wayland) in native mode 1280x720, 60 Hz "
                            "reported, the 640x480 image 1:1 at (320,120) on black",
                            StartSeconds))
        << cage.errors();
    RgbImage want0 = placeOnBlack(phase0, 1280, 720);
    RgbImage want1 = placeOnBlack(phase1, 1280, 720);
    bool shown = false;
    std::string last = "no screenshot";
    double deadline = nowSeconds() + StartSeconds;
    while (!shown && nowSeconds() < deadline) {
        RgbImage shot;
        if (cage.screenshot(shot)) {
            shown = shot == want0 || shot == want1;
            last = describeDifference(shot, want0);
        }
    }
    EXPECT_TRUE(shown) << last;
    // cage killed under it: patrev (its child, left behind) tells the loss and ends
    cage.kill();
    EXPECT_TRUE(waitForText(cage.errorFile(), "ended by display lost, exit status 1", EndSeconds))
        << cage.errors();
    EXPECT_NE(cage.errors().find("patrev: the display went away at frame "), std::string::npos);
    removeDir(runtime);
}

TEST(CageDisplay, AnImageLargerThanTheOutputIsRefusedWithAnEmptyTriggerFile) {
    if (!installed("cage")) {
        GTEST_SKIP() << "cage is not installed (scripts/install-deps)";
    }
    std::string runtime = runtimeDirFor(geteuid() == 0 ? Unprivileged : geteuid());
    std::string triggers = runtime + "/t";
    Cage cage(
        {PATREV_HOST_EXE, "--trigger-file=" + triggers, "--", "-width", "1024", "-height", "768"});
    int status = -1;
    ASSERT_TRUE(cage.ends(status)) << cage.errors();
    EXPECT_NE(cage.output().find("Attemp to switch to non-supported video mode\n"),
              std::string::npos)
        << cage.output();
    EXPECT_NE(cage.errors().find("patrev: display 0 (Wayland) is 1280x720; the modes it shows "
                                 "1:1: 640x480, 800x600\n"),
              std::string::npos)
        << cage.errors();
    EXPECT_EQ(readFile(triggers), "");
    removeDir(runtime);
}

// The frames of a run, by the record the compositor keeps of them: which clock timed them, and
// the frames it never showed (a one-frame alternation at 100 Hz on a 60 Hz output).
struct FrameClockCase {
    const char *name;
    Weston::Through through;
    std::vector<std::string> machine;
    const char *clock;         // the report's frame_clock.clock
    const char *pacingSource;  // display.pacing_source
    int neverShown;            // 1: some frames counted as never shown, 0: none, -1: either
};

class WestonFrameClock : public ::testing::TestWithParam<FrameClockCase> {};

TEST_P(WestonFrameClock, TheReportNamesItsClockAndCountsTheFramesNeverShown) {
    const FrameClockCase &c = GetParam();
    if (!installed("weston")) {
        GTEST_SKIP() << "weston is not installed (scripts/install-deps)";
    }
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.running());
    Weston weston(server, 640, 480, 1, c.through == Weston::AsTheDesktop);
    ASSERT_TRUE(weston.ready()) << weston.log();
    std::string dir = makeTempDir();
    std::vector<std::string> machine = c.machine;
    machine.push_back("--report=" + dir + "/report.json");
    PatrevRun run(weston.environment(c.through), machine,
                  {"-width", "640", "-height", "480", "-period", "1"});
    ASSERT_TRUE(waitForText(run.errorFile(), "in native mode 640x480", StartSeconds))
        << run.errors();
    double deadline = nowSeconds() + StartSeconds;
    while (readFile(run.triggers()).size() < 200 && nowSeconds() < deadline && run.running()) {
        usleep(20000);
    }
    run.signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(run.ends(status)) << run.errors();
    nlohmann::json json;
    ASSERT_NO_THROW(json = nlohmann::json::parse(readFile(dir + "/report.json"))) << run.errors();
    const nlohmann::json &clock = json["frame_clock"];
    EXPECT_EQ(clock["clock"], c.clock) << clock.dump();
    EXPECT_EQ(clock["display_record"], true) << clock.dump();
    EXPECT_EQ(json["display"]["pacing_source"], c.pacingSource);
    // no vsync is claimed that the record did not show: weston's X11 output has none
    EXPECT_EQ(clock["vsync_shown"], 0) << clock.dump();
    EXPECT_EQ(run.errors().find("as the display's record shows it"), std::string::npos);
    uint64_t notShown = clock["not_shown"].get<uint64_t>();
    EXPECT_EQ(clock["not_shown_frames"].size(), notShown);
    std::string firstLine = run.errors().substr(run.errors().find("patrev: run report:"));
    firstLine = firstLine.substr(0, firstLine.find('\n'));
    if (c.neverShown == 1) {
        EXPECT_GT(notShown, 0u) << clock.dump();
        EXPECT_NE(firstLine.find("WARNING: " + std::to_string(notShown) + " frame"),
                  std::string::npos)
            << firstLine;
        EXPECT_EQ(clock["shown"].get<uint64_t>() + notShown <= clock["flipped"].get<uint64_t>(),
                  true)
            << clock.dump();
    } else if (c.neverShown == 0) {
        EXPECT_EQ(notShown, 0u);
    }
    // what the compositor drops is never left unseen
    EXPECT_EQ(json["display"]["compositor_unseen"], false);
    EXPECT_GT(clock["shown"].get<uint64_t>(), 0u) << clock.dump();
    removeDir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WestonFrameClock,
    ::testing::Values(
        FrameClockCase{"wayland_presentation_feedback",
                       Weston::OnWayland,
                       {"--refresh=100"},
                       "wayland presentation",
                       "retrace clock",
                       1},
        FrameClockCase{
            "wayland_vsync", Weston::OnWayland, {}, "wayland presentation", "display record", -1},
        // XWayland's display named too, as on a desktop: Wayland itself, and its count
        FrameClockCase{"desktop_with_xwayland",
                       Weston::AsTheDesktop,
                       {"--refresh=100"},
                       "wayland presentation",
                       "retrace clock",
                       1}),
    [](const ::testing::TestParamInfo<FrameClockCase> &info) { return info.param.name; });

// weston blanks its output after its idle time: the frames it then discards end the run. On a
// desktop that names XWayland's display too, patrev runs on Wayland itself and sees it.
TEST(WestonBlanking, AnIdleCompositorEndsTheRun) {
    if (!installed("weston")) {
        GTEST_SKIP() << "weston is not installed (scripts/install-deps)";
    }
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.running());
    const int IdleSeconds = 2;
    Weston weston(server, 640, 480, 1, true, IdleSeconds);
    ASSERT_TRUE(weston.ready()) << weston.log();

    std::string dir = makeTempDir();
    PatrevRun wayland(weston.environment(Weston::AsTheDesktop),
                      {"--report=" + dir + "/report.json"},
                      {"-width", "640", "-height", "480", "-period", "30"});
    int status = -1;
    ASSERT_TRUE(waitChild(wayland.child(), StartSeconds + 30, status)) << wayland.errors();
    EXPECT_EQ(status, 1) << wayland.errors();
    EXPECT_NE(wayland.errors().find("patrev: the compositor offers no idle inhibit"),
              std::string::npos)
        << wayland.errors();
    EXPECT_NE(wayland.errors().find("--idle-time=0"), std::string::npos);
    EXPECT_NE(wayland.errors().find("patrev: display 0 (Wayland) in native mode"),
              std::string::npos);
    EXPECT_NE(wayland.errors().find("patrev: the display stopped showing the stimulus at frame "),
              std::string::npos)
        << wayland.errors();
    nlohmann::json json;
    ASSERT_NO_THROW(json = nlohmann::json::parse(readFile(dir + "/report.json")));
    EXPECT_EQ(json["ended_by"], "display stopped showing");
    EXPECT_EQ(json["exit_status"], 1);
    EXPECT_GT(json["frame_clock"]["not_shown"].get<uint64_t>(), 10u);

    removeDir(dir);
}

}  // namespace
