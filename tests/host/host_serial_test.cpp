// COM1 of the Linux PC platform over a pseudo-terminal, driven by the real serial driver: the
// line settings it programs, the bytes it receives (none lost to the FIFO's 16 bytes), and
// DTR/RTS as its flow control sets them, holding the sender.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/desktop/host.h"
#include "platform/pc_hardware.h"
#include "serial/serial.h"
#include "tests/host/xvfb_harness.h"

namespace {
// While set, every tcsetattr of this process waits: a USB adapter's line set-up that takes its
// time.
std::atomic<bool> holdLineSettings{false};
std::atomic<int> lineSettingsHeld{0};
}  // namespace

extern "C" int tcsetattr(int fd, int actions, const termios *line) {
    using Next = int (*)(int, int, const termios *);
    static const Next next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, "tcsetattr"));
    if (holdLineSettings) {
        ++lineSettingsHeld;
        while (holdLineSettings) {
            usleep(1000);
        }
    }
    return next(fd, actions, line);
}

namespace {

const uint16_t RingBytes = 1024;

class HostCom1 : public ::testing::Test {
protected:
    void SetUp() override {
        std::string slave;
        master_ = openPseudoTerminal(slave, true);
        ASSERT_GE(master_, 0);
        HostSettings settings;
        settings.serialDevice = slave;
        settings.serialPollMicroseconds = 0;  // every LSR read looks at the device
        settings.triggerFile = "/dev/null";
        hostStart(settings);
        resetSerialState();
        selectSerialPort(1);
        openSerialPolled(LCR_WORD_LENGTH_MASK, 12, MCR_DTR | MCR_RTS, RingBytes);
    }
    void TearDown() override {
        closeSerial();
        hostStop();
        close(master_);
    }
    void send(const std::string &bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        tcdrain(master_);
        usleep(2000);  // the pseudo-terminal hands the bytes over asynchronously
    }
    // Polls until the ring holds at least count bytes; false after 10 s (the line's rate is
    // the limit: about a millisecond a byte).
    static bool pollFor(int count) {
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            if (serialAvailable() >= count) {
                return true;
            }
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec - start.tv_sec > 10) {
                return false;
            }
            usleep(200);
        }
    }
    int master_ = -1;
};

// The line is set by a thread of its own, soon after the driver programmed it.
TEST_F(HostCom1, OpenSetsTheLineTheDriverProgrammedAndRaisesDtrAndRts) {
    termios line;
    for (int tries = 0; tries < 1000; ++tries) {
        ASSERT_EQ(tcgetattr(master_, &line), 0);  // a pseudo-terminal pair shares its settings
        if (cfgetospeed(&line) == B9600) {
            break;
        }
        usleep(10000);
    }
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B9600));
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    HostStatistics statistics = hostStatistics();
    EXPECT_TRUE(statistics.modemDtr);
    EXPECT_TRUE(statistics.modemRts);
}

// A line set-up that hangs (a USB adapter's control transfer) holds up neither the program's
// write of the divisor nor its next byte out; that byte goes on the line after the new setting.
TEST_F(HostCom1, ALineSettingThatTakesItsTimeHoldsUpNoFrameAndComesBeforeTheNextByte) {
    for (int tries = 0; tries < 1000 && lineSettingsHeld == 0; ++tries) {
        termios line;
        ASSERT_EQ(tcgetattr(master_, &line), 0);
        if (cfgetospeed(&line) == B9600) {
            break;
        }
        usleep(10000);
    }
    holdLineSettings = true;
    std::atomic<bool> returned{false};
    std::thread program([&] {
        setBaudDivisor(6);  // 19200
        serialSendByte('A');
        returned = true;
    });
    for (int tries = 0; tries < 1000 && !returned; ++tries) {
        usleep(10000);
    }
    EXPECT_TRUE(returned) << "the program waited for the line's set-up";
    for (int polls = 0; polls < 50; ++polls) {
        serialAvailable();
        usleep(2000);
    }
    char byte = 0;
    EXPECT_LE(read(master_, &byte, 1), 0) << "the byte went out before its line setting";
    holdLineSettings = false;
    program.join();
    std::string got;
    for (int tries = 0; tries < 1000 && got.empty(); ++tries) {
        serialAvailable();  // lets the transmitter's character times pass
        if (read(master_, &byte, 1) == 1) {
            got += byte;
        }
        usleep(2000);
    }
    EXPECT_EQ(got, "A");
    termios line;
    ASSERT_EQ(tcgetattr(master_, &line), 0);
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B19200));
}

TEST_F(HostCom1, ReceivedBytesReachTheRingInOrder) {
    send("size 20\r");
    ASSERT_EQ(serialAvailable(), 8);
    std::string got;
    while (serialAvailable() > 0) {
        got += static_cast<char>(serialTakeByte());
    }
    EXPECT_EQ(got, "size 20\r");
    EXPECT_EQ(hostStatistics().serialBytesLost, 0u);
}

TEST_F(HostCom1, BytesBeyondTheSixteenByteFifoWaitInThePseudoTerminalUntilThereIsRoom) {
    // 40 bytes arrive while the program looks elsewhere: the FIFO takes 16 at a poll, the
    // rest waits for the polls after it
    const std::string sent = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    send(sent);
    EXPECT_LE(serialAvailable(), 40);
    std::string got;
    while (got.size() < sent.size() && pollFor(1)) {
        got += static_cast<char>(serialTakeByte());
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(hostStatistics().serialBytesLost, 0u);
}

TEST_F(HostCom1, FlowControlHoldsTheSenderInThePseudoTerminalAboveTheHighMark) {
    // more than the ring holds, in one write: RTS drops above 768 and the rest stays with the
    // pseudo-terminal until the ring has been emptied below 256
    std::string sent;
    for (int i = 0; i < 1500; ++i) {
        sent += static_cast<char>('a' + i % 26);
    }
    send(sent);
    ASSERT_TRUE(pollFor(769));
    const int full = serialAvailable();
    EXPECT_GT(full, 768);
    EXPECT_LE(full, RingBytes);
    EXPECT_FALSE(hostStatistics().modemRts);
    EXPECT_FALSE(hostStatistics().modemDtr);
    // held: no byte moves while the lines are down
    EXPECT_EQ(serialAvailable(), full);
    std::string got;
    while (serialAvailable() > 256) {
        got += static_cast<char>(serialTakeByte());
    }
    EXPECT_FALSE(hostStatistics().modemRts);
    got += static_cast<char>(serialTakeByte());
    serialAvailable();
    EXPECT_TRUE(hostStatistics().modemRts);
    while (got.size() < sent.size() && pollFor(1)) {
        got += static_cast<char>(serialTakeByte());
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(hostStatistics().serialBytesLost, 0u);
}

TEST_F(HostCom1, SentBytesLeaveOnTheDevice) {
    serialSendByte('O');
    serialSendByte('K');
    char got[2] = {0, 0};
    size_t have = 0;
    for (int tries = 0; tries < 100 && have < 2; ++tries) {
        serialAvailable();  // lets the transmitter's character times pass
        usleep(2000);
        ssize_t n = read(master_, got + have, 2 - have);
        if (n > 0) {
            have += static_cast<size_t>(n);
        }
    }
    EXPECT_EQ(std::string(got, have), "OK");
}

}  // namespace
