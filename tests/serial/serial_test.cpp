// The UART driver against the simulated 16550 and 8259A pair: selection, the open and close
// register sequences, the ring, flow control, direct reads and interrupt-driven reception.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/pc_hardware.h"
#include "platform/sim/sim.h"
#include "serial/serial.h"

namespace {

const uint16_t Com1 = 0x3F8;
const uint8_t DtrRts = MCR_DTR | MCR_RTS;
const uint8_t Com1Vector = 0x0C;

struct Access {
    bool write;
    uint16_t port;
    uint8_t value;
    bool operator==(const Access &other) const {
        return write == other.write && port == other.port && value == other.value;
    }
};

Access wr(uint16_t port, uint8_t value) {
    return {true, port, value};
}
Access rd(uint16_t port, uint8_t value) {
    return {false, port, value};
}

std::ostream &operator<<(std::ostream &out, const Access &access) {
    return out << (access.write ? "write " : "read ") << std::hex << access.port << " "
               << static_cast<int>(access.value);
}

class SerialTest : public testing::Test {
protected:
    SimConfig config;

    void TearDown() override {
        // Keep a failed test from leaving the handler behind for the next machine.
        if (serialPort.ring != nullptr) {
            closeSerial();
        }
    }

    void start() {
        simReset(config);
        resetSerialState();
    }

    void openCom1Polled(uint16_t ringSize = 1024) {
        start();
        selectSerialPort(1);
        openSerialPolled(3, 12, 3, ringSize);
    }

    void openCom1Interrupt(uint16_t ringSize = 1024) {
        start();
        selectSerialPort(1);
        openSerialInterrupt(3, 12, 3, ringSize);
    }

    static size_t logSize() { return simPortLog().size(); }

    // Port accesses from position `from` of the log on, optionally only those of ports in
    // [first, last].
    static std::vector<Access> accessesSince(size_t from, uint16_t first = 0,
                                             uint16_t last = 0xFFFF) {
        std::vector<Access> accesses;
        const std::vector<SimPortAccess> &log = simPortLog();
        for (size_t i = from; i < log.size(); ++i) {
            if (log[i].port >= first && log[i].port <= last) {
                accesses.push_back({log[i].write, log[i].port, log[i].value});
            }
        }
        return accesses;
    }

    static bool touchesPics(const std::vector<Access> &accesses) {
        for (const Access &access : accesses) {
            if (access.port == PIC_MASTER_COMMAND || access.port == PIC_MASTER_IMR ||
                access.port == PIC_SLAVE_COMMAND || access.port == PIC_SLAVE_IMR) {
                return true;
            }
        }
        return false;
    }

    static uint8_t lines() { return simModemControl(1) & DtrRts; }

    // Polls until the polled ring holds `count` bytes (they were sent before).
    static void pollUntil(int16_t count) {
        while (serialAvailable() < count) {
        }
    }

    static std::string takeAll() {
        std::string taken;
        while (serialAvailable() > 0) {
            taken += static_cast<char>(serialTakeByte());
        }
        return taken;
    }

    static int16_t exitStatusOf(void (*action)()) {
        try {
            action();
        } catch (const SimExit &exit) {
            return static_cast<int16_t>(exit.status);
        }
        return -1;
    }
};

std::string bytes(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += static_cast<char>('!' + i % 90);
    }
    return text;
}

TEST_F(SerialTest, SelectionTakesTheBaseFromTheBiosTableAndTheIrqFromThePortNumber) {
    struct Case {
        int16_t port;
        uint16_t table[4];
        uint16_t base;
        int16_t irq;
    };
    const Case cases[] = {
        {1, {0x3F8, 0x2F8, 0x3E8, 0x2E8}, 0x3F8, 4},
        {2, {0x3F8, 0x2F8, 0x3E8, 0x2E8}, 0x2F8, 3},
        {3, {0x3F8, 0x2F8, 0x3E8, 0x2E8}, 0x3E8, 0},
        {4, {0x3F8, 0x2F8, 0x3E8, 0x2E8}, 0x2E8, 0},
        {2, {0, 0x2F8, 0, 0}, 0x2F8, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("port " + std::to_string(c.port));
        for (int i = 0; i < 4; ++i) {
            config.comTable[i] = c.table[i];
        }
        start();
        selectSerialPort(c.port);
        EXPECT_EQ(serialPort.basePort, c.base);
        EXPECT_EQ(serialIrq(), c.irq);
        EXPECT_TRUE(simPortLog().empty());
    }
}

TEST_F(SerialTest, Ports3And4KeepTheIrqOfAnEarlierSelection) {
    config.comTable[2] = 0x3E8;
    start();
    selectSerialPort(1);
    selectSerialPort(3);
    EXPECT_EQ(serialPort.basePort, 0x3E8);
    EXPECT_EQ(serialIrq(), 4);
}

TEST_F(SerialTest, BadOrAbsentPortsEndTheProgramWithStatus1) {
    struct Case {
        int16_t port;
        uint16_t table[4];
        const char *message;
    };
    const Case cases[] = {
        {0, {0x3F8, 0x2F8, 0, 0}, "Illegal port - aborting"},
        {5, {0x3F8, 0x2F8, 0, 0}, "Illegal port - aborting"},
        {-1, {0x3F8, 0x2F8, 0, 0}, "Illegal port - aborting"},
        {3, {0x3F8, 0x2F8, 0, 0}, "Non existing port !"},
        {4, {0x3F8, 0x2F8, 0, 0}, "Non existing port !"},
        {1, {0, 0x2F8, 0, 0}, "Non existing port !"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("port " + std::to_string(c.port));
        for (int i = 0; i < 4; ++i) {
            config.comTable[i] = c.table[i];
        }
        start();
        static int16_t port;
        port = c.port;
        EXPECT_EQ(exitStatusOf([] { selectSerialPort(port); }), 1);
        EXPECT_EQ(simConsoleOutput(), c.message);
    }
}

TEST_F(SerialTest, PolledOpenProgramsTheUartInTheDocumentedOrder) {
    start();
    selectSerialPort(1);
    openSerialPolled(3, 12, 3, 1024);
    const std::vector<Access> expected = {
        wr(Com1 + UART_LCR, 0x03), rd(Com1 + UART_LCR, 0x03), wr(Com1 + UART_LCR, 0x83),
        wr(Com1 + UART_DLL, 12),   wr(Com1 + UART_DLM, 0),    rd(Com1 + UART_LCR, 0x83),
        wr(Com1 + UART_LCR, 0x03), wr(Com1 + UART_MCR, 0x03), wr(Com1 + UART_FCR, 0xC7),
    };
    const std::vector<Access> log = accessesSince(0);
    ASSERT_EQ(log.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<Access>(log.begin(), log.begin() + expected.size()), expected);
    for (size_t i = expected.size(); i < log.size(); ++i) {
        EXPECT_FALSE(log[i].write);
        EXPECT_EQ(log[i].port, Com1 + UART_RBR);
    }
    EXPECT_EQ(serialPort.interruptMode, 0);
    EXPECT_EQ(serialPort.ringSize, 1024);
    ASSERT_NE(serialPort.ring, nullptr);
    EXPECT_EQ(simModemControl(1), DtrRts);
}

TEST_F(SerialTest, BaudDivisorGoesIntoBothLatchBytes) {
    openCom1Polled();
    const size_t from = logSize();
    setBaudDivisor(0x1234);
    const std::vector<Access> expected = {
        rd(Com1 + UART_LCR, 0x03), wr(Com1 + UART_LCR, 0x83), wr(Com1 + UART_DLL, 0x34),
        wr(Com1 + UART_DLM, 0x12), rd(Com1 + UART_LCR, 0x83), wr(Com1 + UART_LCR, 0x03),
    };
    EXPECT_EQ(accessesSince(from), expected);
}

TEST_F(SerialTest, PolledReceptionDeliversTheBytesInOrder) {
    openCom1Polled();
    simSendSerial("draw\r");
    pollUntil(5);
    EXPECT_EQ(takeAll(), "draw\r");
    EXPECT_EQ(serialPort.count, 0);
}

TEST_F(SerialTest, HeadAndTailWrapFromTheLastCellToTheFirst) {
    openCom1Polled(4);
    simSendSerial("ABC");
    pollUntil(3);
    EXPECT_EQ(takeAll(), "ABC");
    EXPECT_EQ(serialPort.head, 3);
    EXPECT_EQ(serialPort.tail, 3);
    simSendSerial("DEF");
    pollUntil(3);
    EXPECT_EQ(serialPort.head, 2);
    EXPECT_EQ(serialPort.ring[3], 'D');
    EXPECT_EQ(serialPort.ring[0], 'E');
    EXPECT_EQ(serialPort.ring[1], 'F');
    EXPECT_EQ(serialTakeByte(), 'D');
    EXPECT_EQ(serialPort.tail, 0);
    EXPECT_EQ(serialTakeByte(), 'E');
    EXPECT_EQ(serialPort.tail, 1);
    EXPECT_EQ(takeAll(), "F");
}

TEST_F(SerialTest, AFullRingKeepsTheOldestBytes) {
    config.senderHonoursRts = false;
    openCom1Polled(4);
    simSendSerial("ABCDEF");
    // Wait for the line (six characters at 9600 baud: 6.25 ms), not for the ring: the last
    // two bytes find it full.
    while (simNowNs() < 8000000) {
        serialAvailable();
    }
    EXPECT_EQ(serialAvailable(), 4);
    EXPECT_EQ(takeAll(), "ABCD");
    EXPECT_EQ(simSerialBytesLost(), 0u);
}

// Which taken bytes carry a loss before them: the gap lies behind the last byte kept.
std::string lossMarks(std::string &taken) {
    std::string marks;
    while (serialAvailable() > 0) {
        taken += static_cast<char>(serialTakeByte());
        marks += serialLostBeforeTaken() ? '!' : '.';
    }
    return marks;
}

TEST_F(SerialTest, TheByteAfterAFullRingsGapCarriesTheLoss) {
    config.senderHonoursRts = false;
    openCom1Polled(4);
    simSendSerial("ABCDEF");
    while (simNowNs() < 8000000) {
        serialAvailable();
    }
    std::string taken;
    EXPECT_EQ(lossMarks(taken), "....");
    simSendSerial("GH");
    pollUntil(2);
    EXPECT_EQ(lossMarks(taken), "!.");
    EXPECT_EQ(taken, "ABCDGH");
}

TEST_F(SerialTest, AnOverrunMarksEveryByteOfItsDrainAndTheNextOne) {
    // 20 characters arrive without a poll: the FIFO keeps 16, and the gap is somewhere in or
    // behind them as far as the driver can tell
    openCom1Polled();
    simSendSerial("0123456789abcdefghij");
    while (simNowNs() < 25000000) {
        waitForInterrupt();
    }
    std::string taken;
    EXPECT_EQ(lossMarks(taken), std::string(16, '!'));
    simSendSerial("xy");
    pollUntil(2);
    EXPECT_EQ(lossMarks(taken), "!.");
    EXPECT_EQ(taken, "0123456789abcdefxy");
    EXPECT_EQ(simSerialBytesLost(), 4u);
}

TEST_F(SerialTest, PolledFlowControlMarksAreStrict) {
    struct Case {
        int16_t unread;
        uint8_t linesBefore;
        uint8_t linesAfter;
    };
    // 1024-byte ring: low mark 256, high mark 768.
    const Case cases[] = {
        {255, 0, DtrRts},      {256, 0, 0}, {256, DtrRts, DtrRts},
        {768, DtrRts, DtrRts}, {768, 0, 0}, {769, DtrRts, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.unread) + " unread bytes");
        config.senderHonoursRts = false;
        openCom1Polled();
        simSendSerial(bytes(static_cast<size_t>(c.unread)));
        pollUntil(c.unread);
        clearUartBits(UART_MCR, DtrRts);
        setUartBits(UART_MCR, c.linesBefore);
        EXPECT_EQ(serialAvailable(), c.unread);
        EXPECT_EQ(lines(), c.linesAfter);
        closeSerial();
    }
}

TEST_F(SerialTest, TakingTheLastUnreadByteRaisesTheLines) {
    openCom1Polled();
    simSendSerial("AB");
    pollUntil(2);
    clearUartBits(UART_MCR, DtrRts);
    EXPECT_EQ(serialTakeByte(), 'A');
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(serialTakeByte(), 'B');
    EXPECT_EQ(lines(), DtrRts);
}

TEST_F(SerialTest, WithoutARingBytesAreDrainedAndNothingIsReported) {
    config.allocationLimitBytes = 0;
    openCom1Polled();
    EXPECT_EQ(serialPort.ring, nullptr);
    simSendSerial("lost");
    while (simNowNs() < 6000000) {  // four characters at 9600 baud: 4.2 ms
        EXPECT_EQ(serialAvailable(), 0);
    }
    EXPECT_EQ(portIn(Com1 + UART_LSR) & LSR_DATA_READY, 0);
    EXPECT_EQ(lines(), DtrRts);
    closeSerial();
}

TEST_F(SerialTest, SendWaitsForAnEmptyHoldingRegisterAndSendsTheLow8Bits) {
    openCom1Polled();
    const size_t from = logSize();
    serialSendByte(0x141);
    const std::vector<Access> log = accessesSince(from);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), wr(Com1 + UART_THR, 0x41));
    const Access &status = log[log.size() - 2];
    EXPECT_FALSE(status.write);
    EXPECT_EQ(status.port, Com1 + UART_LSR);
    EXPECT_NE(status.value & LSR_THR_EMPTY, 0);
}

TEST_F(SerialTest, BlockingReadRaisesTheLinesWhileWaitingAndDropsThemForTheByte) {
    openCom1Polled();
    clearUartBits(UART_MCR, DtrRts);  // the sender only starts once RTS is raised
    simSendSerial("Q");
    EXPECT_EQ(serialReadBlocking(), 'Q');
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(serialPort.count, 0);  // the ring is bypassed
}

TEST_F(SerialTest, TimedReadGivesUpOnlyAfter4000Ms) {
    openCom1Polled();
    const int32_t before = millisecondsSinceStart();
    EXPECT_EQ(serialReadTimeout(), -1);
    const int32_t waited = millisecondsSinceStart() - before;
    EXPECT_GT(waited, 4000);
    EXPECT_LE(waited, 4002);
    EXPECT_EQ(lines(), DtrRts);
}

TEST_F(SerialTest, TimedReadReturnsAWaitingByteAtOnce) {
    openCom1Polled();
    simSendSerial("Z");
    while ((portIn(Com1 + UART_LSR) & LSR_DATA_READY) == 0) {
    }
    const int32_t before = millisecondsSinceStart();
    const size_t from = logSize();
    EXPECT_EQ(serialReadTimeout(), 'Z');
    EXPECT_LE(millisecondsSinceStart() - before, 1);
    const std::vector<Access> log = accessesSince(from);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].port, Com1 + UART_LSR);
    EXPECT_EQ(log[1], rd(Com1 + UART_RBR, 'Z'));
}

TEST_F(SerialTest, CloseAfterPolledOpenClearsOut2AndIerAndLeavesTheLines) {
    for (uint8_t linesBefore : {DtrRts, uint8_t{0}}) {
        SCOPED_TRACE("lines " + std::to_string(linesBefore));
        openCom1Polled();
        clearUartBits(UART_MCR, DtrRts);
        setUartBits(UART_MCR, static_cast<uint8_t>(linesBefore | MCR_OUT2));
        const FarVector vector = getInterruptVector(Com1Vector);
        const size_t from = logSize();
        closeSerial();
        const std::vector<Access> log = accessesSince(from);
        const std::vector<Access> expected = {
            rd(Com1 + UART_MCR, static_cast<uint8_t>(linesBefore | MCR_OUT2)),
            wr(Com1 + UART_MCR, linesBefore),
            wr(Com1 + UART_IER, 0),
        };
        EXPECT_EQ(log, expected);
        EXPECT_FALSE(touchesPics(log));
        EXPECT_EQ(getInterruptVector(Com1Vector), vector);
        EXPECT_EQ(serialPort.ring, nullptr);
        EXPECT_EQ(simModemControl(1), linesBefore);
    }
}

TEST_F(SerialTest, InterruptOpenInstallsTheHandlerAndUnmasksIrq4) {
    start();
    selectSerialPort(1);
    const FarVector previous = getInterruptVector(Com1Vector);
    const size_t from = logSize();
    openSerialInterrupt(3, 12, 3, 1024);
    EXPECT_EQ(serialPort.savedVector, previous);
    EXPECT_EQ(getInterruptVector(Com1Vector), interruptEntryFor(serialInterruptHandler));
    EXPECT_NE(getInterruptVector(Com1Vector), previous);
    EXPECT_EQ(serialPort.interruptMode, 1);

    const std::vector<Access> log = accessesSince(from);
    const std::vector<Access> polledPart = {
        wr(Com1 + UART_LCR, 0x03), rd(Com1 + UART_LCR, 0x03), wr(Com1 + UART_LCR, 0x83),
        wr(Com1 + UART_DLL, 12),   wr(Com1 + UART_DLM, 0),    rd(Com1 + UART_LCR, 0x83),
        wr(Com1 + UART_LCR, 0x03), wr(Com1 + UART_MCR, 0x03), wr(Com1 + UART_FCR, 0xC7),
    };
    ASSERT_EQ(log.size(), polledPart.size() + 2 + 5);
    EXPECT_EQ(std::vector<Access>(log.begin(), log.begin() + polledPart.size()), polledPart);
    const size_t tail = polledPart.size() + 2;
    EXPECT_EQ(log[tail], rd(Com1 + UART_MCR, 0x03));
    EXPECT_EQ(log[tail + 1], wr(Com1 + UART_MCR, 0x0B));
    EXPECT_FALSE(log[tail + 2].write);
    EXPECT_EQ(log[tail + 2].port, PIC_MASTER_IMR);
    EXPECT_EQ(log[tail + 3], wr(PIC_MASTER_IMR, log[tail + 2].value & 0xEF));
    EXPECT_EQ(log[tail + 4], wr(Com1 + UART_IER, IER_RECEIVED_DATA));
}

TEST_F(SerialTest, EveryHandledInterruptEndsWithOneEoiToTheMaster) {
    openCom1Interrupt();
    const size_t from = logSize();
    simSendSerial(bytes(100));
    std::string taken;
    while (taken.size() < 100) {
        taken += static_cast<char>(serialTakeByte());
    }
    EXPECT_EQ(taken, bytes(100));
    // Each entry of the handler starts with its IIR read; the EOI closes it.
    size_t entries = 0;
    bool inHandler = false;
    for (const Access &access : accessesSince(from)) {
        if (!access.write && access.port == Com1 + UART_IIR) {
            EXPECT_FALSE(inHandler) << "handler entered again before its EOI";
            inHandler = true;
            ++entries;
        } else if (access.write && access.port == PIC_MASTER_COMMAND) {
            EXPECT_TRUE(inHandler);
            EXPECT_EQ(access.value, PIC_EOI);
            inHandler = false;
        }
        EXPECT_NE(access.port, PIC_SLAVE_COMMAND);
    }
    EXPECT_FALSE(inHandler);
    EXPECT_GT(entries, 0u);
}

TEST_F(SerialTest, InterruptReceptionKeepsPaceWithTheMainLine) {
    openCom1Interrupt();
    const std::string sent = bytes(3000);
    simSendSerial(sent);
    std::string taken;
    while (taken.size() < sent.size()) {
        taken += static_cast<char>(serialTakeByte());
    }
    EXPECT_EQ(taken, sent);
    EXPECT_EQ(simSerialBytesLost(), 0u);
    EXPECT_EQ(serialPort.count, 0);
}

TEST_F(SerialTest, HandlerDropsTheLinesAtThe769thByteAndOnlyEmptyingRaisesThem) {
    openCom1Interrupt();
    const size_t from = logSize();
    const std::string sent = bytes(1000);
    simSendSerial(sent);
    while (serialAvailable() <= 768) {
        EXPECT_EQ(lines(), DtrRts);
        waitForInterrupt();
    }
    // The drop follows the RBR read of the 769th byte.
    size_t received = 0;
    bool dropped = false;
    for (const Access &access : accessesSince(from, Com1, Com1 + 7)) {
        if (!access.write && access.port == Com1 + UART_RBR) {
            ++received;
        }
        if (access.write && access.port == Com1 + UART_MCR && (access.value & DtrRts) == 0) {
            EXPECT_EQ(received, 769u);
            dropped = true;
            break;
        }
    }
    EXPECT_TRUE(dropped);

    std::string taken;
    while (serialAvailable() > 0) {
        EXPECT_EQ(lines(), 0);
        taken += static_cast<char>(serialTakeByte());
        for (int i = 0; i < 3 && serialAvailable() > 0; ++i) {
            waitForInterrupt();
        }
    }
    EXPECT_EQ(lines(), DtrRts);
    while (taken.size() < sent.size()) {
        taken += static_cast<char>(serialTakeByte());
    }
    EXPECT_EQ(taken, sent);
}

TEST_F(SerialTest, AvailableInInterruptModeTouchesNoPort) {
    openCom1Interrupt();
    simSendSerial("abc");
    while (serialPort.count < 3) {
        waitForInterrupt();
    }
    const size_t from = logSize();
    EXPECT_EQ(serialAvailable(), 3);
    EXPECT_EQ(logSize(), from);
}

TEST_F(SerialTest, CloseAfterInterruptOpenMasksIrq4AndPutsTheVectorBack) {
    start();
    selectSerialPort(1);
    const FarVector previous = getInterruptVector(Com1Vector);
    openSerialInterrupt(3, 12, 3, 1024);
    const size_t from = logSize();
    closeSerial();
    const std::vector<Access> log = accessesSince(from);
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], rd(Com1 + UART_MCR, 0x0B));
    EXPECT_EQ(log[1], wr(Com1 + UART_MCR, 0x03));
    EXPECT_EQ(log[2], wr(Com1 + UART_IER, 0));
    EXPECT_FALSE(log[3].write);
    EXPECT_EQ(log[3].port, PIC_MASTER_IMR);
    EXPECT_EQ(log[4], wr(PIC_MASTER_IMR, log[3].value | 0x10));
    EXPECT_EQ(getInterruptVector(Com1Vector), previous);
    EXPECT_EQ(serialPort.ring, nullptr);
}

TEST_F(SerialTest, InterruptOpenWithoutAnIrqFallsBackToPolledReception) {
    config.comTable[2] = 0x3E8;
    start();
    selectSerialPort(3);
    ASSERT_EQ(serialIrq(), 0);
    openSerialInterrupt(3, 12, 3, 64);
    EXPECT_EQ(serialPort.interruptMode, 0);
    EXPECT_FALSE(touchesPics(accessesSince(0)));
    EXPECT_EQ(simModemControl(3) & MCR_OUT2, 0);
    closeSerial();
    EXPECT_FALSE(touchesPics(accessesSince(0)));
}

TEST(PicRoutines, MapIrqsToTheirControllerBitAndVector) {
    struct Case {
        int16_t irq;
        int16_t commandPort;
        int16_t bit;
        int16_t vector;
    };
    const Case cases[] = {
        {2, 0x20, 0x04, 0x0A},  {3, 0x20, 0x08, 0x0B}, {4, 0x20, 0x10, 0x0C},
        {7, 0x20, 0x80, 0x0F},  {8, 0xA0, 0x01, 0x70}, {10, 0xA0, 0x04, 0x72},
        {15, 0xA0, 0x80, 0x77}, {0, -1, 0, -1},        {1, -1, 0, -1},
        {16, -1, 0, -1},        {-1, -1, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("IRQ " + std::to_string(c.irq));
        EXPECT_EQ(picCommandPort(c.irq), c.commandPort);
        EXPECT_EQ(picIrqBit(c.irq), c.bit);
        EXPECT_EQ(picVector(c.irq), c.vector);
    }
}

TEST_F(SerialTest, PicRoutinesWriteTheRightControllers) {
    start();
    // Masking and unmasking change only the IRQ's own bit of its controller's IMR.
    size_t from = logSize();
    picMaskIrq(10);
    std::vector<Access> log = accessesSince(from);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].port, PIC_SLAVE_IMR);
    EXPECT_EQ(log[1], wr(PIC_SLAVE_IMR, log[0].value | 0x04));
    from = logSize();
    picUnmaskIrq(10);
    log = accessesSince(from);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], rd(PIC_SLAVE_IMR, log[0].value));
    EXPECT_EQ(log[0].value & 0x04, 0x04);
    EXPECT_EQ(log[1], wr(PIC_SLAVE_IMR, log[0].value & 0xFB));

    from = logSize();
    picEndOfInterrupt(10);
    EXPECT_EQ(accessesSince(from), (std::vector<Access>{wr(PIC_SLAVE_COMMAND, PIC_EOI),
                                                        wr(PIC_MASTER_COMMAND, PIC_EOI)}));
    from = logSize();
    picEndOfInterrupt(3);
    EXPECT_EQ(accessesSince(from), (std::vector<Access>{wr(PIC_MASTER_COMMAND, PIC_EOI)}));

    // IRQs without a controller: nothing is touched.
    from = logSize();
    for (int16_t irq : {-1, 0, 1, 16}) {
        picMaskIrq(irq);
        picUnmaskIrq(irq);
        picEndOfInterrupt(irq);
    }
    EXPECT_EQ(logSize(), from);
}

}  // namespace
