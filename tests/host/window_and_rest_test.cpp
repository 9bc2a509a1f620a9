// patrev under a private Xvfb when its window stops being the operator's (another window mapped
// over it and given the focus), and the trigger line's rest after each way a run ends, a window
// closed from outside named as that.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/host/xvfb_harness.h"

// last: its macros (None, Bool) meet nothing after it
#include <X11/Xlib.h>

namespace {

// Runs the real patrev executable on a virtual display and checks what it tells the operator and
// what it leaves on the trigger line. Each test starts its own server and child process, then
// waits on the growing trigger file, one byte a frame, to know how far the run has come. It then
// disturbs the window or ends the run, and reads the error output and the JSON report. The report
// is parsed only after the child has been waited for. This constant bounds that wait in seconds,
// so a run that hangs fails its test.
const double EndSeconds = 15;

// Everything a test touches is its own: a 640x480 server, a temporary directory, and the paths of
// the trigger and report files inside it. A test body has only to call start() and then poll.
class WindowRuns : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << "Xvfb did not start";
        dir = makeTempDir();
        triggerFile = dir + "/trigger";
        reportFile = dir + "/report.json";
    }
    // Runs even when SetUp stopped at its assertion. Then child.pid is still -1 and dir is empty,
    // and both calls do nothing. The child is killed before its directory goes and before the
    // server member is destroyed, so it cannot write into a directory being removed.
    void TearDown() override {
        killChild(child);
        removeDir(dir);
    }
    // Options in machine go before the "--" and those in stimulus after it. The refresh rate is
    // fixed at 100, so a period of 3 frames lasts 30 ms, and 20 trigger bytes stand for about 0.2
    // s of stimulus.
    void start(const std::vector<std::string> &stimulus,
               const std::vector<std::string> &machine = {}) {
        std::vector<std::string> argv = {PATREV_HOST_EXE, "--refresh=100",
                                         "--trigger-file=" + triggerFile, "--report=" + reportFile};
        argv.insert(argv.end(), machine.begin(), machine.end());
        argv.push_back("--");
        argv.insert(argv.end(), stimulus.begin(), stimulus.end());
        child = startChild(argv, patrevEnvironment(server), dir);
    }
    // Reads the whole file afresh at each call. Before patrev has created it the result is an
    // empty string, so a waitUntil condition may call this from the start.
    std::string triggers() const { return readFile(triggerFile); }
    // The JSON parser throws on empty or partial text, so call this only once the run has ended.
    nlohmann::json report() const { return nlohmann::json::parse(readFile(reportFile)); }
    XvfbServer server{640, 480};
    std::string dir;
    std::string triggerFile;
    std::string reportFile;
    ChildProcess child;
};

// patrev's top-level window, 0 if there is none
Window patrevWindow(Display *x) {
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            char *name = nullptr;
            // Windows without a name make XFetchName return 0 and are passed over. The name is
            // compared before XFree gives its memory back, and the loop condition ends the search
            // at the first match.
            if (XFetchName(x, children[i], &name) != 0 && name != nullptr) {
                found = std::string(name) == "patrev" ? children[i] : 0;
                XFree(name);
            }
        }
        XFree(children);
    }
    return found;
}

// What a window manager sends for Alt+F4 or a close button.
void closePatrevWindow(const std::string &display) {
    // A connection of its own, as a window manager would have, apart from the one the harness
    // holds for captures.
    Display *x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        return;
    }
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = patrevWindow(x);
    // The WM_DELETE_WINDOW protocol only asks the client to close: the window stays until patrev
    // acts on the message, so the run can still write its rest byte and report. Format 32 means
    // the data are read as longs, the protocol atom first and a timestamp second.
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever events that client selected.
    XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(x);
}

// Another client's window over the whole screen, given the focus: what a text editor opened
// over the stimulus does.
struct OtherWindow {
    // A failed connection leaves x null, which the test must check before it calls the other
    // methods, as they use x unchecked. XSync makes sure the server has handled the map request
    // before the constructor returns.
    explicit OtherWindow(const std::string &display) : x(XOpenDisplay(display.c_str())) {
        if (x == nullptr) {
            return;
        }
        window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 640, 480, 0, 0, 0);
        XMapRaised(x, window);
        XSync(x, False);
    }
    // Closing the connection also destroys the window if goAway() was not called, so a test that
    // stops early leaves nothing over the screen.
    ~OtherWindow() {
        if (x != nullptr) {
            XCloseDisplay(x);
        }
    }
    // X answers a focus request for a window that is not viewable with a BadMatch error, so the
    // map state is asked first. False means "not yet", which lets waitUntil try again.
    bool takeFocus() const {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable) {
            return false;
        }
        XSetInputFocus(x, window, RevertToPointerRoot, CurrentTime);
        XSync(x, False);
        return true;
    }
    // Xvfb has no window manager to give patrev's window the focus first
    bool focusPatrev() const {
        // The window is looked up at each call; false tells the test that patrev has none on the
        // screen.
        const Window patrev = patrevWindow(x);
        if (patrev != 0) {
            XSetInputFocus(x, patrev, RevertToPointerRoot, CurrentTime);
        }
        XSync(x, False);
        return patrev != 0;
    }
    void goAway() {
        XDestroyWindow(x, window);
        // Focus goes to whatever window lies under the pointer, not to patrev by name.
        XSetInputFocus(x, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(x, False);
    }
    Display *x;
    Window window = 0;
};

TEST_F(WindowRuns, AWindowThatTakesTheFocusIsToldAtOnceAndWarnedOfInTheReport) {
    start({"-period", "3", "-width", "640", "-height", "480"});
    ASSERT_TRUE(waitUntil([&] { return triggers().size() >= 20; })) << readFile(child.errorFile);
    OtherWindow other(server.display());
    ASSERT_NE(other.x, nullptr);
    ASSERT_TRUE(other.focusPatrev());
    // Ten more frames give patrev time to notice that it has the focus. A loss can only be
    // reported after a gain, so taking the focus away at once could go unseen.
    const size_t focused = triggers().size();
    ASSERT_TRUE(waitUntil([&] { return triggers().size() >= focused + 10; }));
    ASSERT_TRUE(waitUntil([&] { return other.takeFocus(); }));
    ASSERT_TRUE(waitUntil([&] {
        return readFile(child.errorFile).find("lost the focus at frame") != std::string::npos;
    })) << readFile(child.errorFile);
    const std::string told = readFile(child.errorFile);
    EXPECT_NE(told.find("go to that window, not to patrev"), std::string::npos) << told;
    // the triggers go on meanwhile
    const size_t during = triggers().size();
    ASSERT_TRUE(waitUntil([&] { return triggers().size() >= during + 20; }));
    other.goAway();
    kill(child.pid, SIGTERM);
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status));
    const std::string errors = readFile(child.errorFile);
    // Cuts the errors from the start of the run report, and the check below looks at its first
    // line alone: the warning has to stand there, not somewhere further down. If there is no
    // report, find gives npos and substr throws, which fails the test.
    const std::string first = errors.substr(errors.find("patrev: run report:"));
    EXPECT_NE(first.substr(0, first.find('\n')).find("WARNING: the stimulus window lost the focus"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("keys typed without the focus went to another window"), std::string::npos)
        << errors;
    const nlohmann::json json = report();
    ASSERT_GE(json["window_away"].size(), 1u) << json.dump();
    const nlohmann::json &away = json["window_away"][0];
    EXPECT_FALSE(away["hidden"].get<bool>());
    // At least 20 bytes were out before the focus moved, so an earlier frame number would be
    // wrong.
    EXPECT_GE(away["from_frame"].get<uint64_t>(), 20u);
    // Nobody hands the focus back to patrev by name, so the period may still be open when the run
    // ends; a null end is accepted, and a given end has to lie after the start.
    if (!away["until_frame"].is_null()) {
        EXPECT_GT(away["until_frame"].get<uint64_t>(), away["from_frame"].get<uint64_t>());
    }
}

// The stimulus window unmapped and mapped again (what minimising it does): told both ways,
// the period in the report.
TEST_F(WindowRuns, AHiddenWindowIsToldAndItsPeriodReported) {
    start({"-period", "3", "-width", "640", "-height", "480"});
    ASSERT_TRUE(waitUntil([&] { return triggers().size() >= 20; })) << readFile(child.errorFile);
    Display *x = XOpenDisplay(server.display().c_str());
    ASSERT_NE(x, nullptr);
    const Window patrev = patrevWindow(x);
    ASSERT_NE(patrev, 0u);
    XUnmapWindow(x, patrev);
    XSync(x, False);
    EXPECT_TRUE(waitUntil([&] {
        return readFile(child.errorFile).find("the stimulus window was hidden at frame") !=
               std::string::npos;
    })) << readFile(child.errorFile);
    // The count is taken after the hiding was reported, so the 20 further bytes all belong to
    // frames of the hidden window.
    const size_t hidden = triggers().size();
    EXPECT_TRUE(waitUntil([&] { return triggers().size() >= hidden + 20; }))
        << "the triggers stopped with the window hidden";
    XMapRaised(x, patrev);
    XSync(x, False);
    EXPECT_TRUE(waitUntil([&] {
        return readFile(child.errorFile).find("shown again at frame") != std::string::npos;
    })) << readFile(child.errorFile);
    XCloseDisplay(x);
    kill(child.pid, SIGTERM);
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status));
    const std::string errors = readFile(child.errorFile);
    const std::string first = errors.substr(errors.find("patrev: run report:"));
    EXPECT_NE(
        first.substr(0, first.find('\n')).find("WARNING: the stimulus window was hidden once"),
        std::string::npos)
        << errors;
    // hidden, and with it the focus gone (which no window manager gives back here)
    const nlohmann::json json = report();
    // Losing the focus can add entries of its own to window_away, so only those marked hidden are
    // counted. Exactly one is expected, and it must be closed, as the window was shown again
    // before the run ended.
    size_t hiddenPeriods = 0;
    for (const nlohmann::json &away : json["window_away"]) {
        if (away["hidden"].get<bool>()) {
            ++hiddenPeriods;
            ASSERT_FALSE(away["until_frame"].is_null()) << json.dump();
            EXPECT_GT(away["until_frame"].get<uint64_t>(), away["from_frame"].get<uint64_t>());
        }
    }
    EXPECT_EQ(hiddenPeriods, 1u) << json.dump();
}

// The counterpart of the tests above: an undisturbed run ended by Escape must not mention the
// focus anywhere in its errors and must leave the list of periods empty.
TEST_F(WindowRuns, AWindowThatKeepsItsFocusHasNoWarning) {
    start({"-period", "3", "-width", "640", "-height", "480"});
    ASSERT_TRUE(waitUntil([&] { return triggers().size() >= 20; })) << readFile(child.errorFile);
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(child.errorFile).find("focus"), std::string::npos)
        << readFile(child.errorFile);
    EXPECT_TRUE(report()["window_away"].empty());
}

// However the run ends while phase 1 holds the line high, the line is left at 0: the program's
// bytes end at 255, one rest byte follows, and the report says so.
// COM1 for the remote line, a pseudo-terminal whose other side the test writes.
struct Com1 {
    int master = -1;
    std::string slave;
    Com1() { master = openPseudoTerminal(slave, true); }
    ~Com1() {
        if (master >= 0) {
            close(master);
        }
    }
    // True only when the line took the whole text at once; the master side is non-blocking, so a
    // full line gives a short or failed write instead of a hang.
    bool send(const std::string &text) const {
        return write(master, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
};

// One way to end a run: the action, which gets the server, the child's pid and the remote line and
// uses what it needs, then the exit status as waitChild gives it and the words expected in the
// report's ended_by.
struct Ending {
    const char *name;
    std::function<void(XvfbServer &, pid_t, const Com1 &)> end;
    int status;
    const char *endedBy;
};

// Makes googletest print the case's name in a failure in place of the raw bytes of the struct.
void PrintTo(const Ending &ending, std::ostream *out) {
    *out << ending.name;
}

// WindowRuns already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RestAfterEnding : public WindowRuns, public ::testing::WithParamInterface<Ending> {};

TEST_P(RestAfterEnding, LeavesEveryTriggerOutputAtZero) {
    const Ending &ending = GetParam();
    // phases of 2.5 s: the end comes well within phase 1
    Com1 com1;
    ASSERT_FALSE(com1.slave.empty());
    start({"-period", "250", "-width", "640", "-height", "480"}, {"--serial=" + com1.slave});
    // A last byte of 255 shows that phase 1 has begun and the line is high. Ending the run any
    // earlier would leave the line at 0 anyway and prove nothing.
    ASSERT_TRUE(waitUntil([&] {
        const std::string bytes = triggers();
        return !bytes.empty() && static_cast<uint8_t>(bytes.back()) == 255;
    })) << readFile(child.errorFile);
    ending.end(server, child.pid, com1);
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status)) << readFile(child.errorFile);
    EXPECT_EQ(status, ending.status) << readFile(child.errorFile);
    const std::string bytes = triggers();
    // Guards the two index expressions below, which would wrap round on a shorter file.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[bytes.size() - 1]), 0);
    EXPECT_EQ(static_cast<uint8_t>(bytes[bytes.size() - 2]), 255);
    const nlohmann::json json = report();
    EXPECT_EQ(json["ended_by"], ending.endedBy);
    EXPECT_TRUE(json["triggers"][0]["rest_written"].get<bool>()) << json.dump();
    // the rest byte is the platform's: the program's bytes are the ones counted
    EXPECT_EQ(json["triggers"][0]["written"].get<size_t>(), bytes.size() - 1);
}

// The signal cases expect 128 plus the signal's number: 128 + 15 = 143 for SIGTERM and 128 + 1 =
// 129 for SIGHUP. Escape alone counts as a normal end with status 0; the fatal exit, the lost
// display and the closed window all give 1.
INSTANTIATE_TEST_SUITE_P(
    Endings, RestAfterEnding,
    ::testing::Values(
        Ending{"Escape", [](XvfbServer &x, pid_t, const Com1 &) { x.sendKeys({"Escape"}); }, 0,
               "Escape"},
        Ending{"Sigterm", [](XvfbServer &, pid_t pid, const Com1 &) { kill(pid, SIGTERM); }, 143,
               "signal SIGTERM"},
        Ending{"Sighup", [](XvfbServer &, pid_t pid, const Com1 &) { kill(pid, SIGHUP); }, 129,
               "signal SIGHUP"},
        // a remote pattern outside 0 to 7: the draw's fatal exit
        Ending{"FatalExit",
               [](XvfbServer &, pid_t, const Com1 &com1) { com1.send("pattern 8\rdraw\r"); }, 1,
               "a fatal exit"},
        Ending{"DisplayLost", [](XvfbServer &x, pid_t, const Com1 &) { x.stop(); }, 1,
               "display lost"},
        Ending{"WindowClosed",
               [](XvfbServer &x, pid_t, const Com1 &) { closePatrevWindow(x.display()); }, 1,
               "window closed"}),
    [](const ::testing::TestParamInfo<Ending> &info) { return info.param.name; });

}  // namespace
