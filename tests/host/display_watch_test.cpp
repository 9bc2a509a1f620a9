// patrev's window on a bare X server (a private Xvfb) watched for the whole run: a window moved
// or resized by another client and a changed screen end the run with the report; an X server
// that stops answering never holds patrev past an ending signal; the report names the clock that
// timed its frames.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/host/xvfb_harness.h"

namespace {
const double StartSeconds = 30;
const double EndSeconds = 20;

// patrev on the server with a trigger file and a report, until it has sent some triggers.
class WatchedRun {
public:
    // changed: variables of patrevEnvironment's set to another value, or (a name alone) unset
    WatchedRun(const XvfbServer &server, const std::vector<std::string> &arguments,
               const std::vector<std::string> &changed = {})
        : server_(server), dir_(makeTempDir()) {
        std::vector<std::string> argv = {PATREV_HOST_EXE, "--trigger-file=" + dir_ + "/triggers",
                                         "--report=" + report(), "--"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment = patrevEnvironment(server);
        for (const std::string &change : changed) {
            std::string name = change.substr(0, change.find('='));
            bool found = false;
            for (std::string &entry : environment) {
                if (entry.substr(0, entry.find('=')) == name) {
                    entry = change;
                    found = true;
                }
            }
            if (!found) {
                environment.push_back(change);
            }
        }
        child_ = startChild(argv, environment, dir_);
    }
    ~WatchedRun() {
        killChild(child_);
        removeDir(dir_);
    }
    std::string report() const { return dir_ + "/report.json"; }
    std::string errors() const { return readFile(child_.errorFile); }
    bool triggersFlow() const {
        return waitUntil([this] { return readFile(dir_ + "/triggers").size() >= 20; },
                         StartSeconds);
    }
    // A tool of the X server's on it: xdotool, xrandr.
    bool tool(const std::string &command) const {
        std::string dir = makeTempDir();
        ChildProcess child =
            startChild({"sh", "-c", command}, {"DISPLAY=" + server_.display()}, dir);
        int status = -1;
        bool ok = waitChild(child, 20, status);
        removeDir(dir);
        return ok;
    }
    bool ends(int &status) { return waitChild(child_, EndSeconds, status); }
    void signal(int number) const { kill(child_.pid, number); }
    nlohmann::json json() const { return nlohmann::json::parse(readFile(report())); }

private:
    const XvfbServer &server_;
    std::string dir_;
    ChildProcess child_;
};

struct GeometryCase {
    const char *name;
    const char *command;  // what another client does to the screen mid-run
    const char *told;     // what patrev says of it
};

class DisplayChange : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(DisplayChange, ThatBreaksOneToOneAtTheCentreEndsTheRunWithItsReport) {
    const GeometryCase &c = GetParam();
    XvfbServer server(1024, 768);
    ASSERT_TRUE(server.running());
    WatchedRun run(server, {"-period", "5"});
    ASSERT_TRUE(run.triggersFlow()) << run.errors();
    ASSERT_TRUE(run.tool(c.command));
    int status = -1;
    ASSERT_TRUE(run.ends(status)) << run.errors();
    EXPECT_EQ(status, 1);
    const std::string errors = run.errors();
    EXPECT_NE(errors.find("patrev: the display changed at frame "), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.told), std::string::npos) << errors;
    nlohmann::json json;
    ASSERT_NO_THROW(json = run.json()) << errors;
    EXPECT_EQ(json["ended_by"], "display changed");
    EXPECT_EQ(json["exit_status"], 1);
}

INSTANTIATE_TEST_SUITE_P(
    Bare, DisplayChange,
    ::testing::Values(GeometryCase{"window_moved",
                                   "xdotool search --name '^patrev$' windowmove 10 10",
                                   "the window is 1024x768 at (10,10), not 1024x768 at (0,0)"},
                      GeometryCase{"window_resized",
                                   "xdotool search --name '^patrev$' windowsize 800 600",
                                   "800x600"},
                      GeometryCase{"screen_resized", "xrandr --fb 800x600; true", "800x600"}),
    [](const ::testing::TestParamInfo<GeometryCase> &info) { return info.param.name; });

// Xvfb presents nothing through Present and has no vsync: the report says what timed the
// frames, why, and claims no vsync.
TEST(DisplayClock, OnXvfbTheReportNamesTheFlipsReturnAndWhy) {
    XvfbServer server(1024, 768);
    ASSERT_TRUE(server.running());
    WatchedRun run(server, {"-period", "1"});
    ASSERT_TRUE(run.triggersFlow()) << run.errors();
    usleep(2000000);  // past the time the display's record is waited for
    run.signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(run.ends(status)) << run.errors();
    nlohmann::json json;
    ASSERT_NO_THROW(json = run.json()) << run.errors();
    const nlohmann::json &clock = json["frame_clock"];
    EXPECT_EQ(clock["clock"], "flip return") << clock.dump();
    EXPECT_EQ(clock["display_record"], false);
    EXPECT_TRUE(clock["fallback"].get<std::string>().find("Present") != std::string::npos)
        << clock.dump();
    EXPECT_EQ(clock["counter"], nullptr);
    EXPECT_EQ(json["display"]["pacing_source"], "retrace clock");
    const std::string errors = run.errors();
    EXPECT_NE(errors.find("timed by X11 Present completion events"), std::string::npos) << errors;
    EXPECT_NE(errors.find("  frames timed by the flip's return (the X server completed none"),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("paced by vsync"), std::string::npos) << errors;
}

// An X server stopped with SIGSTOP answers nobody: patrev, held in its flip, still ends on the
// signal within its bound, with the report written and the signal's status.
TEST(DisplayClock, AStoppedXServerNeverHoldsTheRunPastASignal) {
    XvfbServer server(1024, 768);
    ASSERT_TRUE(server.running());
    WatchedRun run(server, {"-period", "1"});
    ASSERT_TRUE(run.triggersFlow()) << run.errors();
    server.pause(true);
    usleep(200000);
    run.signal(SIGTERM);
    int status = -1;
    bool ended = run.ends(status);
    server.pause(false);
    ASSERT_TRUE(ended) << run.errors();
    EXPECT_EQ(status, 128 + SIGTERM);
    const std::string errors = run.errors();
    EXPECT_NE(errors.find("did not end within a second of the signal"), std::string::npos)
        << errors;
    nlohmann::json json;
    ASSERT_NO_THROW(json = run.json()) << errors;
    EXPECT_EQ(json["ended_by"], "signal SIGTERM, the display not answering");
    EXPECT_EQ(json["exit_status"], 128 + SIGTERM);
}

// A WAYLAND_DISPLAY left in the environment of an X session says nothing of the X server: SDL,
// trying Wayland first and failing, takes the X display, which is X11's and runs, never
// refused as XWayland.
TEST(DisplayServer, ABareXServerBesideAStaleWaylandNameRunsAsX11) {
    XvfbServer server(1024, 768);
    ASSERT_TRUE(server.running());
    std::string runtime = makeTempDir();
    WatchedRun run(
        server, {"-period", "5"},
        {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY=wayland-gone", "XDG_RUNTIME_DIR=" + runtime});
    ASSERT_TRUE(run.triggersFlow()) << run.errors();
    EXPECT_NE(run.errors().find("patrev: display 0 (X11) in native mode 1024x768"),
              std::string::npos)
        << run.errors();
    EXPECT_EQ(run.errors().find("XWayland"), std::string::npos) << run.errors();
    run.signal(SIGTERM);
    int status = -1;
    EXPECT_TRUE(run.ends(status));
    removeDir(runtime);
}

}  // namespace
