// The patrev executable for a Linux PC with its devices under test, headless under a private
// Xvfb: a serial trigger interface on a pseudo-terminal, devices that go away and come back
// during a run, a FIFO whose reader closes, signals, the display going away, the report.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/xvfb_harness.h"
#include "tests/support/trigger_rest.h"

namespace {

const double EndSeconds = 15;

size_t countOf(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The value after "key": in the report file (the first one from position from on).
double jsonNumber(const std::string &json, const std::string &key, size_t from = 0) {
    size_t at = json.find("\"" + key + "\": ", from);
    if (at == std::string::npos) {
        return -1;
    }
    return atof(json.c_str() + at + key.size() + 4);
}

// A trigger sequence as a serial trigger interface receives it: each change, once.
std::string changesOf(const std::string &bytes) {
    std::string changes;
    for (char byte : bytes) {
        if (changes.empty() || changes.back() != byte) {
            changes += byte;
        }
    }
    return changes;
}

// The names in a folder, each followed by a space.
std::string namesIn(const std::string &folder) {
    std::string names;
    DIR *listing = opendir(folder.c_str());
    for (dirent *entry = listing != nullptr ? readdir(listing) : nullptr; entry != nullptr;
         entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names += name + " ";
        }
    }
    if (listing != nullptr) {
        closedir(listing);
    }
    return names;
}

struct Pty {
    int master = -1;
    std::string slave;
    Pty() { master = openPseudoTerminal(slave, true); }
    ~Pty() { hangUp(); }
    void hangUp() {
        if (master >= 0) {
            close(master);
        }
        master = -1;
    }
    std::string drain() {
        std::string bytes;
        char chunk[256];
        ssize_t got = 0;
        while (master >= 0 && (got = read(master, chunk, sizeof chunk)) > 0) {
            bytes.append(chunk, static_cast<size_t>(got));
        }
        return bytes;
    }
};

// The number of a pseudo-terminal, from its name (/dev/pts/N).
int ptyNumber(const std::string &slave) {
    size_t slash = slave.rfind('/');
    return slash == std::string::npos ? -1 : atoi(slave.c_str() + slash + 1);
}

// The same device again: a pseudo-terminal with the number of one that was closed. The kernel
// gives the lowest free number, so the ones below are held until it comes; the number is free
// only once both sides are closed, so this is tried until it is. Null when another process
// took it.
std::unique_ptr<Pty> ptyNamed(const std::string &slave) {
    std::unique_ptr<Pty> found;
    waitUntil(
        [&] {
            std::vector<std::unique_ptr<Pty>> below;
            for (;;) {
                auto pty = std::make_unique<Pty>();
                if (pty->slave.empty() || ptyNumber(pty->slave) > ptyNumber(slave)) {
                    return false;
                }
                if (pty->slave == slave) {
                    found = std::move(pty);
                    return true;
                }
                below.push_back(std::move(pty));
            }
        },
        5);
    return found;
}

// A stable name for a device whose node changes, as /dev/serial/by-id gives one.
bool pointLink(const std::string &link, const std::string &target) {
    std::string fresh = link + ".new";
    unlink(fresh.c_str());
    return symlink(target.c_str(), fresh.c_str()) == 0 && rename(fresh.c_str(), link.c_str()) == 0;
}

class PatrevRun {
public:
    PatrevRun(XvfbServer &server, const std::vector<std::string> &machine,
              const std::vector<std::string> &arguments)
        : dir_(makeTempDir()) {
        std::vector<std::string> argv = {PATREV_HOST_EXE};
        argv.insert(argv.end(), machine.begin(), machine.end());
        argv.push_back("--");
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        child_ = startChild(argv, patrevEnvironment(server), dir_);
    }
    ~PatrevRun() {
        killChild(child_);
        removeDir(dir_);
    }
    bool ends(int &status) { return waitChild(child_, EndSeconds, status); }
    void signal(int number) { kill(child_.pid, number); }
    std::string errors() const { return readFile(child_.errorFile); }
    bool errorsSay(const std::string &text) {
        return waitUntil([&] { return errors().find(text) != std::string::npos; });
    }

private:
    std::string dir_;
    ChildProcess child_;
};

// The frames of a run with -period 3 in mode 0: three of 0, three of 255, from the first.
::testing::AssertionResult reversalEvery3(const std::string &bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        int expected = (i % 6) < 3 ? 0 : 255;
        if (static_cast<uint8_t>(bytes[i]) != expected) {
            return ::testing::AssertionFailure()
                   << "byte " << i << " is " << int(static_cast<uint8_t>(bytes[i]));
        }
    }
    return ::testing::AssertionSuccess();
}

const std::vector<std::string> Small3 = {"-period", "3", "-width", "640", "-height", "480"};

class Devices : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << "Xvfb did not start";
        dir = makeTempDir();
        triggerFile = dir + "/trigger";
    }
    void TearDown() override { removeDir(dir); }
    size_t triggerBytes() const { return readFile(triggerFile).size(); }
    XvfbServer server{640, 480};
    std::string dir;
    std::string triggerFile;
};

struct InterfaceCase {
    const char *name;
    const char *rate;  // "" or ",BAUD"
    speed_t speed;
};

class SerialTrigger : public Devices, public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(SerialTrigger, GetsEachChangeOfTheSequenceTheTriggerFileGetsRawAtItsRate) {
    const InterfaceCase &c = GetParam();
    Pty interface;
    ASSERT_FALSE(interface.slave.empty());
    PatrevRun run(server,
                  {"--refresh=100", "--trigger-serial=" + interface.slave + c.rate,
                   "--trigger-file=" + triggerFile, "--report=" + dir + "/report"},
                  Small3);
    std::string received;
    ASSERT_TRUE(waitUntil([&] {
        received += interface.drain();
        return triggerBytes() >= 60;
    })) << run.errors();
    termios line;
    ASSERT_EQ(tcgetattr(interface.master, &line), 0);  // the pair shares its settings
    EXPECT_EQ(cfgetospeed(&line), c.speed);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 0) << run.errors();
    received += interface.drain();
    // the program's bytes; both outputs end at 0 after them
    std::string sequence = programTriggerBytes(readFile(triggerFile), readFile(dir + "/report"), 1);
    EXPECT_TRUE(reversalEvery3(sequence));
    EXPECT_EQ(received, changesOf(sequence + std::string(1, '\0')))
        << received.size() << " bytes on the interface";
    EXPECT_NE(run.errors().find("run report: " + std::to_string(sequence.size() + 2) + " frames"),
              std::string::npos)
        << run.errors();
}

INSTANTIATE_TEST_SUITE_P(Rates, SerialTrigger,
                         ::testing::Values(InterfaceCase{"default", "", B115200},
                                           InterfaceCase{"at_9600", ",9600", B9600}),
                         [](const ::testing::TestParamInfo<InterfaceCase> &info) {
                             return info.param.name;
                         });

struct UnopenedCase {
    const char *name;
    const char *setting;  // the machine setting, before the path
    const char *path;
    const char *inMessage;
};

class UnopenedTrigger : public Devices, public ::testing::WithParamInterface<UnopenedCase> {};

// A recording without its triggers is worse than none: a named output that cannot be had
// refuses the run before the screen changes, and leaves no report behind.
TEST_P(UnopenedTrigger, RefusesTheRunBeforeTheScreenChanges) {
    const UnopenedCase &c = GetParam();
    std::string report = dir + "/report.json";
    PatrevRun run(server, {"--refresh=60", std::string(c.setting) + c.path, "--report=" + report},
                  Small3);
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 1) << run.errors();
    EXPECT_NE(run.errors().find(std::string(c.inMessage) + " " + c.path), std::string::npos)
        << run.errors();
    EXPECT_NE(run.errors().find("the run does not start"), std::string::npos) << run.errors();
    EXPECT_EQ(run.errors().find("run report"), std::string::npos) << run.errors();
    EXPECT_EQ(server.mappedTopWindows(), 0);
    // the report is printed only once a window was open
    EXPECT_EQ(namesIn(dir), "") << "no report file, partial or whole";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, UnopenedTrigger,
    ::testing::Values(UnopenedCase{"serial_interface", "--trigger-serial=", "/nonexistent/ttyACM7",
                                   "cannot open the trigger device"},
                      UnopenedCase{"parport", "--parport=", "/nonexistent/parport7",
                                   "cannot claim the trigger device"},
                      UnopenedCase{"not_a_serial_device", "--trigger-serial=", "/dev/null",
                                   "cannot open the trigger device"},
                      UnopenedCase{"file_in_a_missing_folder", "--trigger-file=",
                                   "/nonexistent/dir/t.bin", "cannot open the trigger file"}),
    [](const ::testing::TestParamInfo<UnopenedCase> &info) { return info.param.name; });

// COM1 and the trigger interface both pulled in the middle of a run and plugged in again under
// the same names: the stimulus never stops, each loss is told once, both are taken up again.
TEST_F(Devices, SerialDeviceAndTriggerInterfacePulledAndBackWhileTheStimulusGoesOn) {
    std::string com1 = dir + "/com1";
    std::string interfaceLink = dir + "/trigger-interface";
    std::string report = dir + "/report.json";
    auto first = std::make_unique<Pty>();
    auto interface = std::make_unique<Pty>();
    std::string firstName = first->slave;
    std::string interfaceName = interface->slave;
    ASSERT_TRUE(pointLink(com1, first->slave));
    ASSERT_TRUE(pointLink(interfaceLink, interface->slave));
    PatrevRun run(server,
                  {"--refresh=100", "--serial=" + com1, "--trigger-serial=" + interfaceLink,
                   "--trigger-file=" + triggerFile, "--report=" + report},
                  Small3);
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= 30; })) << run.errors();
    // pulled: the names go with the devices, as udev removes its links
    unlink(com1.c_str());
    unlink(interfaceLink.c_str());
    first->hangUp();
    interface->hangUp();
    ASSERT_TRUE(run.errorsSay("the serial device " + com1 + " went away at frame"));
    ASSERT_TRUE(run.errorsSay("the trigger device " + interfaceLink + " failed at frame"));
    size_t atLoss = triggerBytes();
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= atLoss + 50; }));  // frames go on
    // plugged in again: the same devices, as a USB adapter keeps its device number
    std::unique_ptr<Pty> back = ptyNamed(firstName);
    std::unique_ptr<Pty> backInterface = ptyNamed(interfaceName);
    if (back == nullptr || backInterface == nullptr) {
        GTEST_SKIP() << "another process took the number of a pseudo-terminal";
    }
    Pty &second = *back;
    Pty &replacement = *backInterface;
    ASSERT_TRUE(pointLink(com1, second.slave));
    ASSERT_TRUE(pointLink(interfaceLink, replacement.slave));
    ASSERT_TRUE(run.errorsSay("the serial device " + com1 + " is back at frame"));
    ASSERT_TRUE(run.errorsSay("the trigger device " + interfaceLink + " is back at frame"));
    // taken up with the line the program set, and receiving again
    EXPECT_TRUE(waitUntil([&] {
        termios line;
        return tcgetattr(second.master, &line) == 0 &&
               cfgetospeed(&line) == static_cast<speed_t>(B9600) &&
               (line.c_cflag & CSIZE) == static_cast<tcflag_t>(CS8);
    })) << "the line settings were not set again";
    const std::string command = "fixcolor 3\r";
    ASSERT_EQ(write(second.master, command.data(), command.size()),
              static_cast<ssize_t>(command.size()));
    std::string afterReturn;
    size_t atReturn = triggerBytes();
    ASSERT_TRUE(waitUntil([&] {
        afterReturn += replacement.drain();
        return afterReturn.size() >= 3 && triggerBytes() >= atReturn + 30;
    }));
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 0);
    afterReturn += replacement.drain();
    std::string errors = run.errors();
    EXPECT_EQ(countOf(errors, "went away at frame"), 1u) << errors;
    EXPECT_EQ(countOf(errors, "failed at frame"), 1u) << errors;
    // a pseudo-terminal has no modem lines: said once, of the device it is about
    EXPECT_EQ(countOf(errors, "the serial device " + com1 + " does not set DTR/RTS"), 1u) << errors;
    afterReturn += replacement.drain();
    std::string sequence = programTriggerBytes(readFile(triggerFile), readFile(report), 1);
    EXPECT_TRUE(reversalEvery3(sequence));  // one byte per frame throughout
    // the interface that came back starts with the value of its frame, then each change, then
    // the rest byte
    const std::string changes = changesOf(sequence + std::string(1, '\0'));
    ASSERT_GE(changes.size(), afterReturn.size());
    EXPECT_EQ(afterReturn, changes.substr(changes.size() - afterReturn.size()));
    EXPECT_NE(errors.find("WARNING"), std::string::npos) << "the lost triggers are not told";
    EXPECT_NE(errors.find("the device went away once"), std::string::npos) << errors;
    std::string json = readFile(report);
    EXPECT_EQ(jsonNumber(json, "hangups"), 1);
    size_t interfaceEntry = json.find("\"kind\": \"serial\"");
    ASSERT_NE(interfaceEntry, std::string::npos) << json;
    EXPECT_GT(jsonNumber(json, "failed", interfaceEntry), 0);
    EXPECT_EQ(jsonNumber(json, "failures", interfaceEntry), 1);
    EXPECT_EQ(jsonNumber(json, "reopened", interfaceEntry), 1);
    size_t fileEntry = json.find("\"kind\": \"file\"");
    EXPECT_EQ(jsonNumber(json, "written", fileEntry), static_cast<double>(sequence.size()));
    EXPECT_EQ(jsonNumber(json, "failed", fileEntry), 0);
    EXPECT_EQ(jsonNumber(json, "bytes_received"), static_cast<double>(command.size())) << errors;
}

// Another device under the name of one that went (another program's pseudo-terminal, a FIFO
// made again) is told once and left alone: its line is not set up, it gets no byte, and the
// stimulus goes on.
TEST_F(Devices, AnotherDeviceUnderTheNameOfOneThatWentIsToldOnceAndLeftAlone) {
    std::string com1 = dir + "/com1";
    std::string interfaceLink = dir + "/trigger-interface";
    std::string fifo = dir + "/fifo";
    auto first = std::make_unique<Pty>();
    auto interface = std::make_unique<Pty>();
    ASSERT_TRUE(pointLink(com1, first->slave));
    ASSERT_TRUE(pointLink(interfaceLink, interface->slave));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    PatrevRun run(server,
                  {"--refresh=100", "--serial=" + com1, "--trigger-serial=" + interfaceLink,
                   "--trigger-file=" + fifo},
                  Small3);
    char chunk[256];
    size_t got = 0;
    ASSERT_TRUE(waitUntil([&] {
        ssize_t n = read(reader, chunk, sizeof chunk);
        got += n > 0 ? static_cast<size_t>(n) : 0;
        return got >= 20;
    })) << run.errors();
    // the strangers, made while the first ones still hold their numbers
    Pty strangerLine;
    Pty strangerInterface;
    std::string fresh = fifo + ".new";
    ASSERT_EQ(mkfifo(fresh.c_str(), 0600), 0);
    first->hangUp();
    interface->hangUp();
    close(reader);
    ASSERT_TRUE(run.errorsSay("the serial device " + com1 + " went away at frame"));
    ASSERT_TRUE(run.errorsSay("the trigger device " + interfaceLink + " failed at frame"));
    ASSERT_TRUE(run.errorsSay("the trigger device " + fifo + " failed at frame"));
    ASSERT_TRUE(pointLink(com1, strangerLine.slave));
    ASSERT_TRUE(pointLink(interfaceLink, strangerInterface.slave));
    ASSERT_EQ(rename(fresh.c_str(), fifo.c_str()), 0);
    // with a reader, so that only its being another FIFO keeps it from being opened
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(run.errorsSay("the serial device " + com1 + " now names another device"));
    ASSERT_TRUE(run.errorsSay("the trigger device " + interfaceLink + " now names another device"));
    ASSERT_TRUE(run.errorsSay("the trigger device " + fifo + " now names another device"));
    // a few more looks at the names, each of which finds the strangers again
    double lookedUntil = nowSeconds() + 1;
    waitUntil([&] { return nowSeconds() > lookedUntil; });
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 0) << run.errors();
    std::string errors = run.errors();
    EXPECT_EQ(countOf(errors, "now names another device"), 3u) << errors;
    EXPECT_EQ(countOf(errors, "is back at frame"), 0u) << errors;
    EXPECT_NE(errors.find("(character device 136:"), std::string::npos) << errors;
    termios line;
    ASSERT_EQ(tcgetattr(strangerLine.master, &line), 0);
    EXPECT_NE(line.c_lflag & ECHO, 0u) << "the stranger's line was set up as COM1";
    ASSERT_EQ(tcgetattr(strangerInterface.master, &line), 0);
    EXPECT_NE(line.c_lflag & ECHO, 0u) << "the stranger was set up as the trigger interface";
    EXPECT_EQ(strangerInterface.drain(), "");
    EXPECT_LE(read(reader, chunk, sizeof chunk), 0) << "the new FIFO got trigger bytes";
    close(reader);
}

// A device that takes its time to open again (a parallel port's claim, a USB adapter's set-up)
// holds up no frame: the frames go on while its open waits, and it is taken up once done.
TEST_F(Devices, ADeviceThatTakesItsTimeToOpenAgainHoldsUpNoFrame) {
    std::string fifo = dir + "/fifo";
    std::string hold = dir + "/hold";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Pty interface;  // counts the frames: a change every third
    ASSERT_FALSE(interface.slave.empty());
    std::vector<std::string> environment = patrevEnvironment(server);
    environment.insert(
        environment.end(),
        {std::string("LD_PRELOAD=") + PATREV_HELD_OPEN, "PATREV_TEST_HELD_PATH=" + fifo,
         "PATREV_TEST_HOLD=" + hold, "ASAN_OPTIONS=verify_asan_link_order=0"});
    std::vector<std::string> argv = {PATREV_HOST_EXE, "--refresh=100", "--trigger-file=" + fifo,
                                     "--trigger-serial=" + interface.slave, "--"};
    argv.insert(argv.end(), Small3.begin(), Small3.end());
    std::string work = makeTempDir();
    ChildProcess child = startChild(argv, environment, work);
    std::unique_ptr<void, std::function<void(void *)>> cleanup(&child, [&](void *) {
        killChild(child);
        removeDir(work);
    });
    auto errors = [&] { return readFile(child.errorFile); };
    char chunk[256];
    size_t got = 0;
    ASSERT_TRUE(waitUntil([&] {
        ssize_t n = read(reader, chunk, sizeof chunk);
        got += n > 0 ? static_cast<size_t>(n) : 0;
        return got >= 20;
    })) << errors();
    int holding = open(hold.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holding, 0);
    close(holding);
    close(reader);
    ASSERT_TRUE(waitUntil([&] { return errors().find("failed at frame") != std::string::npos; }))
        << errors();
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // back: its open is held
    ASSERT_GE(reader, 0);
    std::string changes;
    EXPECT_TRUE(waitUntil([&] {
        changes += interface.drain();
        return changes.size() >= 30;
    })) << "the frames stopped while the device was opened again";
    EXPECT_EQ(errors().find("is back at frame"), std::string::npos) << errors();
    unlink(hold.c_str());
    EXPECT_TRUE(waitUntil([&] { return errors().find("is back at frame") != std::string::npos; }))
        << errors();
    kill(child.pid, SIGTERM);
    int status = -1;
    ASSERT_TRUE(waitChild(child, EndSeconds, status));
    EXPECT_EQ(status, 128 + SIGTERM) << errors();
    close(reader);
}

TEST_F(Devices, AFifoWhoseReaderClosesIsToldOnceAndReopenedForTheNextReader) {
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    PatrevRun run(server, {"--refresh=100", "--trigger-file=" + fifo}, Small3);
    std::string got;
    char chunk[256];
    ASSERT_TRUE(waitUntil([&] {
        ssize_t n = read(reader, chunk, sizeof chunk);
        if (n > 0) {
            got.append(chunk, static_cast<size_t>(n));
        }
        return got.size() >= 20;
    })) << run.errors();
    close(reader);
    ASSERT_TRUE(run.errorsSay("the trigger device " + fifo + " failed at frame"));
    EXPECT_NE(run.errors().find("Broken pipe"), std::string::npos) << run.errors();
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(run.errorsSay("the trigger device " + fifo + " is back at frame"));
    std::string again;
    ASSERT_TRUE(waitUntil([&] {
        ssize_t n = read(reader, chunk, sizeof chunk);
        if (n > 0) {
            again.append(chunk, static_cast<size_t>(n));
        }
        return again.size() >= 20;
    }));
    run.signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    close(reader);
    EXPECT_EQ(status, 128 + SIGTERM);  // a broken pipe never ended it
    EXPECT_TRUE(reversalEvery3(got));
    for (char byte : again) {
        EXPECT_TRUE(byte == 0 || static_cast<uint8_t>(byte) == 255);
    }
    std::string errors = run.errors();
    EXPECT_EQ(countOf(errors, "failed at frame"), 1u) << errors;
    EXPECT_NE(errors.find("stopped once, reopened once"), std::string::npos) << errors;
}

TEST_F(Devices, AFullDeviceLosesItsBytesWithOneNoticeAndTheFirstLineOfTheReportSaysSo) {
    PatrevRun run(server, {"--refresh=100", "--trigger-file=/dev/full"}, Small3);
    ASSERT_TRUE(run.errorsSay("the trigger device /dev/full takes no bytes from frame"));
    ASSERT_TRUE(waitUntil([&] { return run.errors().find("first second") != std::string::npos; }));
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 0);
    std::string errors = run.errors();
    EXPECT_EQ(countOf(errors, "takes no bytes"), 1u) << errors;
    size_t reportAt = errors.find("patrev: run report:");
    ASSERT_NE(reportAt, std::string::npos) << errors;
    std::string firstLine = errors.substr(reportAt, errors.find('\n', reportAt) - reportAt);
    EXPECT_NE(firstLine.find("WARNING"), std::string::npos) << firstLine;
    EXPECT_NE(firstLine.find("trigger bytes failed"), std::string::npos) << firstLine;
    EXPECT_NE(errors.find("(file): 0 written"), std::string::npos) << errors;
}

struct SignalCase {
    const char *name;
    int number;
};

class EndingSignal : public Devices, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EndingSignal, EndsTheRunAsEscapeDoesWithTheReportAndItsOwnStatus) {
    const SignalCase &c = GetParam();
    std::string report = dir + "/report.json";
    PatrevRun run(server, {"--refresh=100", "--trigger-file=" + triggerFile, "--report=" + report},
                  Small3);
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= 20; })) << run.errors();
    run.signal(c.number);
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 128 + c.number);
    EXPECT_EQ(server.mappedTopWindows(), 0) << "the window stayed";
    std::string ended = std::string("ended by signal ") + c.name;
    EXPECT_NE(run.errors().find(ended), std::string::npos) << run.errors();
    std::string json = readFile(report);
    EXPECT_NE(json.find(std::string("\"ended_by\": \"signal ") + c.name + "\""), std::string::npos)
        << json;
    EXPECT_EQ(jsonNumber(json, "exit_status"), 128 + c.number);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase> &info) {
                             return info.param.name;
                         });

// Ctrl-C reaches the whole foreground group: the script's shell and patrev. A shell goes on
// with its script when the program exits by itself, and stops when the signal ended it: a
// loop of runs stops after the interrupted one, with the report written.
TEST_F(Devices, CtrlCStopsTheLoopOfAScriptAfterTheReport) {
    if (access("/bin/bash", X_OK) != 0) {
        GTEST_SKIP() << "no /bin/bash";
    }
    std::string report = dir + "/report.json";
    std::string marker = dir + "/went-on";
    std::string loop = "for run in 1 2; do \"$@\"; echo \"$?\" >> " + marker + "; done";
    // setsid: the shell leads a group of its own, as a terminal's foreground job
    std::vector<std::string> argv = {"setsid",
                                     "/bin/bash",
                                     "-c",
                                     loop,
                                     "bash",
                                     PATREV_HOST_EXE,
                                     "--refresh=100",
                                     "--trigger-file=" + triggerFile,
                                     "--report=" + report,
                                     "--"};
    argv.insert(argv.end(), Small3.begin(), Small3.end());
    std::string work = makeTempDir();
    ChildProcess shell = startChild(argv, patrevEnvironment(server), work);
    ASSERT_GT(shell.pid, 0);
    pid_t group = shell.pid;
    std::unique_ptr<void, std::function<void(void *)>> cleanup(&group, [&](void *) {
        kill(-group, SIGKILL);
        killChild(shell);
        removeDir(work);
    });
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= 20; })) << readFile(shell.errorFile);
    ASSERT_EQ(kill(-group, SIGINT), 0);
    int status = -1;
    ASSERT_TRUE(waitChild(shell, EndSeconds, status)) << "the loop went on";
    EXPECT_EQ(status, 128 + SIGINT);
    EXPECT_EQ(readFile(marker), "") << "the script went on after the interrupted run";
    EXPECT_NE(readFile(shell.errorFile).find("ended by signal SIGINT"), std::string::npos)
        << readFile(shell.errorFile);
    EXPECT_NE(readFile(report).find("\"exit_status\": 130"), std::string::npos) << readFile(report);
}

TEST_F(Devices, TheDisplayGoingAwayEndsTheRunWithAMessageTheReportAndStatusOne) {
    PatrevRun run(server, {"--refresh=100", "--trigger-file=" + triggerFile}, Small3);
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= 20; })) << run.errors();
    server.stop();
    int status = -1;
    ASSERT_TRUE(run.ends(status)) << "patrev hung after its display went away";
    EXPECT_EQ(status, 1);
    std::string errors = run.errors();
    EXPECT_NE(errors.find("the display went away at frame"), std::string::npos) << errors;
    EXPECT_NE(errors.find("ended by display lost, exit status 1"), std::string::npos) << errors;
}

// A run with a known schedule: the retrace clock at 50 Hz, a known number of frames (one
// trigger byte each after the two start-up loads) and of serial bytes.
TEST_F(Devices, TheReportsFiguresMatchARunWithAKnownSchedule) {
    std::string report = dir + "/report.json";
    Pty com1;
    PatrevRun run(server,
                  {"--refresh=50", "--serial=" + com1.slave, "--trigger-file=" + triggerFile,
                   "--report=" + report},
                  Small3);
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= 10; })) << run.errors();
    // a line at a time, each shorter than the receive FIFO, frames apart
    const std::vector<std::string> lines = {"fixcolor 3\r", "fixcolor 4\r"};
    size_t sent = 0;
    for (const std::string &line : lines) {
        size_t before = triggerBytes();
        ASSERT_EQ(write(com1.master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        sent += line.size();
        ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= before + 10; }));
    }
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= 120; }));
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 0);
    std::string json = readFile(report);
    double triggers = static_cast<double>(programTriggerBytes(readFile(triggerFile), json).size());
    EXPECT_NE(json.find("\"format\": \"patrev run report\""), std::string::npos) << json;
    EXPECT_EQ(jsonNumber(json, "version"), 3);
    EXPECT_EQ(jsonNumber(json, "frames"), triggers + 2);
    EXPECT_EQ(jsonNumber(json, "written"), triggers);
    EXPECT_EQ(jsonNumber(json, "failed"), 0);
    EXPECT_EQ(jsonNumber(json, "bytes_received"), static_cast<double>(sent));
    EXPECT_EQ(jsonNumber(json, "bytes_lost"), 0);
    EXPECT_EQ(jsonNumber(json, "pacing_hz"), 50);
    EXPECT_EQ(jsonNumber(json, "width"), 640);
    EXPECT_EQ(jsonNumber(json, "height"), 480);
    // deadlines are absolute: the intervals average one period, and no more than one more for
    // each missed retrace (a flip seen late on a busy machine may count one that was not)
    double intervals = jsonNumber(json, "count");
    double missed = jsonNumber(json, "missed_retraces");
    double mean = jsonNumber(json, "mean");
    EXPECT_GT(mean, 19.8) << json;
    EXPECT_LT(mean, 20.0 * (intervals + missed) / intervals + 0.2) << json;
    EXPECT_LE(jsonNumber(json, "min"), mean);
    EXPECT_GE(jsonNumber(json, "max"), mean);
    double longest = jsonNumber(json, "longest_frame");
    EXPECT_GE(longest, 3);
    EXPECT_LE(longest, triggers + 2);
    // a busy machine may miss a few retraces in that second; it runs faster than the clock
    // only by a first flip that came late, less than a period (one frame in fifty)
    double firstSecond = jsonNumber(json, "first_second_hz");
    EXPECT_GT(firstSecond, 25);
    EXPECT_LT(firstSecond, 51.5);
    // the start-up's loads and draw come before the first trigger byte: the stimulus's frames
    // are the ones after it, and fixcolor draws nothing
    EXPECT_EQ(jsonNumber(json, "draws"), 0);
    EXPECT_LE(intervals, triggers);
    // every miss is named by its frame, and together they are the total
    double named = 0;
    // stimulus_inputs[] entries have frames too: read only the missed[] array
    size_t missedList = json.find("\"missed\": [");
    ASSERT_NE(missedList, std::string::npos) << json;
    size_t missedEnd = json.find(']', missedList);
    for (size_t at = json.find("{\"frame\": ", missedList); at < missedEnd;
         at = json.find("{\"frame\": ", at + 1)) {
        double frame = jsonNumber(json, "frame", at);
        EXPECT_GT(frame, 3) << "a miss before the first trigger byte: " << json;
        EXPECT_LE(frame, triggers + 2) << json;
        named += jsonNumber(json, "retraces", at);
    }
    EXPECT_EQ(named, missed) << json;
    std::string errors = run.errors();
    // a loaded machine may also make the first second's rate differ, which is a warning of its
    // own: each warning of the report's first line stands for its own figure
    size_t reportAt = errors.find("patrev: run report:");
    ASSERT_NE(reportAt, std::string::npos) << errors;
    std::string firstLine = errors.substr(reportAt, errors.find('\n', reportAt) - reportAt);
    bool warnedMissed = firstLine.find("missed retrace") != std::string::npos &&
                        firstLine.find("no missed retrace") == std::string::npos;
    EXPECT_EQ(warnedMissed, missed > 0) << errors;
    bool warnedRate =
        firstLine.find("in the first second where the display reports") != std::string::npos;
    bool rateDiffers = json.find("\"rate_differs\": true") != std::string::npos;
    EXPECT_EQ(warnedRate, rateDiffers) << errors << json;
    EXPECT_NE(errors.find("ended by Escape, exit status 0"), std::string::npos) << errors;
}

TEST_F(Devices, AReportFileThatCannotBeWrittenStopsTheRunBeforeTheScreenChanges) {
    PatrevRun run(server, {"--report=/nonexistent/dir/report.json"}, Small3);
    int status = -1;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 1);
    EXPECT_NE(run.errors().find("cannot write the report file /nonexistent/dir/report.json"),
              std::string::npos)
        << run.errors();
    EXPECT_EQ(server.mappedTopWindows(), 0);
}

// The place of the report went away during the run: the run's end says so and does not pass
// for a clean one, and nothing is left half-written.
TEST_F(Devices, AReportFileThatCannotBeWrittenAtTheEndMakesTheStatusOne) {
    std::string place = dir + "/records";
    ASSERT_EQ(mkdir(place.c_str(), 0755), 0);
    std::string report = place + "/report.json";
    PatrevRun run(server, {"--refresh=100", "--trigger-file=" + triggerFile, "--report=" + report},
                  Small3);
    ASSERT_TRUE(waitUntil([&] { return triggerBytes() >= 20; })) << run.errors();
    std::vector<std::string> remove = {"rm", "-rf", place};
    ChildProcess rm = startChild(remove, {}, dir);
    int status = -1;
    ASSERT_TRUE(waitChild(rm, EndSeconds, status));
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(status, 1);
    EXPECT_NE(run.errors().find("cannot write the report file " + report), std::string::npos)
        << run.errors();
    EXPECT_NE(run.errors().find("patrev: run report:"), std::string::npos) << "still on stderr";
    struct stat left;
    EXPECT_NE(stat(place.c_str(), &left), 0) << "something was written where the report was";
}

// Xvfb has one mode, of its screen's size, and reports no refresh rate for it.
TEST_F(Devices, TheModeInUseIsSaidAndARateTheDisplayLacksRefusesTheRun) {
    PatrevRun shown(server, {"--refresh=60"}, Small3);
    ASSERT_TRUE(
        shown.errorsSay("display 0 (X11) in native mode 640x480, no refresh rate reported, the "
                        "image fills it 1:1, frames paced by the retrace clock at 60 Hz"));
    ASSERT_TRUE(server.sendKeys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(shown.ends(status));
    EXPECT_EQ(status, 0);
    PatrevRun refused(server, {"--display-refresh=100"}, Small3);
    ASSERT_TRUE(refused.ends(status));
    EXPECT_EQ(status, 1);
    EXPECT_NE(refused.errors().find("display 0 has no mode of 640x480 at 100 Hz"),
              std::string::npos)
        << refused.errors();
    // the rate is what is missing: no second line that blames the mode
    EXPECT_EQ(refused.errors().find("the mode 640x480"), std::string::npos) << refused.errors();
    EXPECT_EQ(refused.errors().find("run report"), std::string::npos) << "nothing ran";
    EXPECT_EQ(server.mappedTopWindows(), 0);
}

}  // namespace
