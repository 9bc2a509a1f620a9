// COM1's line, flow control, interrupts through the 8259A pair, and the keyboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/devices/sim_fixture.h"

namespace {

// 10 bits at 9600 baud: character k of a run ends at k x 1e10 / 9600 ns.
uint64_t charEnd(uint64_t k) {
    // Drives the simulated PC through its ports and compares the outcome with exact times, bytes
    // and handler calls. A serial test usually opens COM1, notes simNowNs, queues text at the far
    // end with simSendSerial and waits; the bytes then leave RBR by polling or through a handler
    // installed in the interrupt vector. Handlers record their work in file-level variables, which
    // must be cleared before a test relies on them. Time is simulated too: port accesses and waits
    // move it forward.
    return k * 10000000000ull / 9600;
}

const uint8_t Com1Vector = 0x0C;

// Empties the receiver by testing LSR before each RBR read. Those LSR reads also clear the error
// bits, so a test that checks for an overrun must do so before draining.
std::string drainCom1() {
    std::string bytes;
    while ((portIn(Com1 + UART_LSR) & LSR_DATA_READY) != 0) {
        bytes += static_cast<char>(portIn(Com1 + UART_RBR));
    }
    return bytes;
}

std::string handled;
uint32_t handlerCalls = 0;

// Drains the receiver completely so that the UART drops its request, and sends the EOI last.
// Without the EOI, IRQ 4 would stay in service and block further COM1 interrupts.
void com1Handler() {
    ++handlerCalls;
    portIn(Com1 + UART_IIR);
    handled += drainCom1();
    portOut(PIC_MASTER_COMMAND, PIC_EOI);
}

// Starts each test from a reset machine. Changes to config take effect through simReset, so a test
// that edits it must call restart() before opening the port.
class SimLineTest : public testing::Test {
protected:
    SimConfig config;
    void SetUp() override {
        handled.clear();
        handlerCalls = 0;
        simReset(config);
    }
    void restart() { SetUp(); }
    // Jumps from event to event until the time given.
    static void waitUntil(uint64_t ns) {
        while (simNowNs() < ns) {
            waitForInterrupt();
        }
    }
    // The vector, OUT2 and the PIC mask are set up before IER, so no received byte can raise an
    // interrupt before the handler is in place. Clearing 0x10 unmasks IRQ 4.
    static void enableCom1Interrupts(uint8_t mcr) {
        setInterruptVector(Com1Vector, interruptEntryFor(com1Handler));
        portOut(Com1 + UART_MCR, mcr);
        portOut(PIC_MASTER_IMR, portIn(PIC_MASTER_IMR) & ~0x10);
        portOut(Com1 + UART_IER, IER_RECEIVED_DATA);
    }
};

TEST_F(SimLineTest, CharactersArriveEvery1041MicrosecondsAt9600) {
    openCom1();
    const uint64_t start = simNowNs();
    simSendSerial("ABC");
    for (uint64_t k = 1; k <= 3; ++k) {
        // Each arrival ends one wait although the test never sets IER, so the clock can be
        // compared character by character: 1041666, 2083333 and 3125000 ns after the start.
        waitForInterrupt();
        EXPECT_EQ(simNowNs(), start + charEnd(k)) << "character " << k;
    }
    EXPECT_EQ(drainCom1(), "ABC");
}

TEST_F(SimLineTest, AByteIsNotThereBeforeItsCharacterTimeEnds) {
    openCom1();
    const uint64_t start = simNowNs();
    simSendSerial("Z");
    // The port reads in the loop move the clock, which is what ends it. The 1000 ns margin keeps
    // the last poll from running past the end of the character.
    while (simNowNs() + 1000 < start + charEnd(1)) {
        ASSERT_EQ(portIn(Com1 + UART_LSR) & LSR_DATA_READY, 0) << simNowNs() - start;
    }
    waitUntil(start + charEnd(1));
    EXPECT_EQ(drainCom1(), "Z");
}

TEST_F(SimLineTest, LaterTextQueuesBehindTextStillBeingSent) {
    openCom1();
    const uint64_t start = simNowNs();
    simSendSerial("ab");
    simSendSerial("c");
    waitUntil(start + charEnd(3));
    EXPECT_EQ(drainCom1(), "abc");
}

TEST_F(SimLineTest, SenderHoldsWhileRtsIsDown) {
    openCom1(MCR_DTR);  // RTS down
    simSendSerial("xy");
    for (int i = 0; i < 20; ++i) {
        waitForInterrupt();
    }
    EXPECT_EQ(drainCom1(), "") << "nothing sent with RTS down";
    // Both characters are timed from this moment. The sender starts y as soon as x ends, so
    // dropping RTS after x has arrived is too late to hold y back.
    const uint64_t raised = simNowNs();
    portOut(Com1 + UART_MCR, MCR_DTR | MCR_RTS);
    waitUntil(raised + charEnd(1));
    EXPECT_EQ(drainCom1(), "x");
    portOut(Com1 + UART_MCR, MCR_DTR);  // down during y: y still completes
    waitUntil(raised + charEnd(2));
    EXPECT_EQ(drainCom1(), "y");
}

TEST_F(SimLineTest, DroppingRtsStopsTheSenderAfterTheCurrentCharacter) {
    openCom1();
    simSendSerial("12345");
    // The wait ends as '1' completes, at which point '2' has already begun. Dropping RTS now
    // therefore lets two characters through and holds back "345".
    waitForInterrupt();  // '1' is in
    portOut(Com1 + UART_MCR, MCR_DTR);
    for (int i = 0; i < 20; ++i) {
        waitForInterrupt();
    }
    EXPECT_EQ(drainCom1(), "12") << "'2' was already on the line";
    portOut(Com1 + UART_MCR, MCR_DTR | MCR_RTS);
    for (int i = 0; i < 3; ++i) {
        waitForInterrupt();
    }
    EXPECT_EQ(drainCom1(), "345");
}

TEST_F(SimLineTest, SenderThatIgnoresRtsSendsAnyway) {
    config.senderHonoursRts = false;
    restart();
    // MCR 0 leaves both RTS and DTR down, so the text can arrive only because the sender is
    // configured to ignore RTS.
    openCom1(0);
    const uint64_t start = simNowNs();
    simSendSerial("ok");
    waitUntil(start + charEnd(2));
    EXPECT_EQ(drainCom1(), "ok");
}

TEST_F(SimLineTest, BytesNobodyReadsAreLostToOverrun) {
    struct Case {
        bool fifo;
        std::string received;  // what RBR then gives
        uint32_t lost;
    };
    const std::string sent = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
    const Case cases[] = {
        {true, "ABCDEFGHIJKLMNOP", 4},  // the FIFO keeps the first 16
        {false, "T", 19},               // the holding register keeps the last
    };
    for (const Case &c : cases) {
        config.uartHasFifo = c.fifo;
        restart();
        openCom1();
        const uint64_t start = simNowNs();
        simSendSerial(sent);
        waitUntil(start + charEnd(20));
        EXPECT_EQ(simSerialBytesLost(), c.lost) << "fifo " << c.fifo;
        // This check comes before drainCom1, whose first LSR read would clear the overrun bit.
        EXPECT_EQ(portIn(Com1 + UART_LSR) & LSR_OVERRUN, LSR_OVERRUN);
        EXPECT_EQ(drainCom1(), c.received);
    }
}

TEST_F(SimLineTest, AReceiverNotSetForTheLineGetsFramingErrors) {
    struct Case {
        uint32_t lineBaud;
        uint16_t divisor;
        uint8_t lcr;
        uint8_t received;  // of 0xC1 sent as 8N1
        uint8_t framing;
    };
    const Case cases[] = {
        {9600, 12, 0x03, 0xC1, 0},                  // matched
        {9700, 12, 0x03, 0xC1, 0},                  // 1 % apart: still sampled right
        {9600, 6, 0x03, 0x00, LSR_FRAMING_ERROR},   // receiver at 19200: garbage
        {9600, 13, 0x03, 0x00, LSR_FRAMING_ERROR},  // 8862 baud, 7.7 % slow: garbage
        {9600, 12, 0x02, 0x41, LSR_FRAMING_ERROR},  // 7 data bits: the low seven
        {9600, 12, 0x1B, 0xC1, LSR_FRAMING_ERROR},  // a parity bit expected
    };
    for (const Case &c : cases) {
        config.lineBaud = c.lineBaud;
        restart();
        openCom1(MCR_DTR | MCR_RTS, 0xC7, c.divisor, c.lcr);
        const uint64_t start = simNowNs();
        simSendSerial("\xC1");
        // The wait is ten bits at the sender's speed, not the receiver's: at 9700 baud it is
        // 1030927 ns. The division rounds down, and waitUntil covers the lost fraction by running
        // on to the next event.
        waitUntil(start + 10000000000ull / c.lineBaud);
        // LSR is read once and before RBR: reading it clears the error bits, and the framing error
        // belongs to the byte still waiting to be read.
        const uint8_t lsr = portIn(Com1 + UART_LSR);
        EXPECT_EQ(lsr & LSR_FRAMING_ERROR, c.framing) << c.lineBaud << " / " << c.divisor;
        EXPECT_EQ(portIn(Com1 + UART_RBR), c.received) << c.lineBaud << " / " << c.divisor;
    }
}

TEST_F(SimLineTest, BytesSentLeaveAtLineSpeed) {
    openCom1();
    const uint64_t start = simNowNs();
    portOut(Com1 + UART_THR, 'h');
    portOut(Com1 + UART_THR, 'i');
    // 'h' has moved to the shift register and 'i' waits behind it, so neither the holding register
    // nor the transmitter is empty.
    EXPECT_EQ(portIn(Com1 + UART_LSR) & (LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY), 0);
    waitUntil(start + 1041667);
    EXPECT_EQ(simSerialSent(), "h");
    waitUntil(start + 2 * 1041667 + 1000);
    EXPECT_EQ(simSerialSent(), "hi");
    EXPECT_NE(portIn(Com1 + UART_LSR) & LSR_TRANSMITTER_EMPTY, 0);
}

TEST_F(SimLineTest, InterruptsNeedOut2IerAndAnOpenMask) {
    struct Case {
        bool out2;
        bool ier;
        bool unmasked;
    };
    // The three low bits of the counter run through the eight combinations of OUT2, IER and mask.
    // Only 7, with all three set, may call the handler.
    for (int bits = 0; bits < 8; ++bits) {
        const Case c{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        restart();
        openCom1(MCR_DTR | MCR_RTS, 0x07);  // trigger level 1
        setInterruptVector(Com1Vector, interruptEntryFor(com1Handler));
        portOut(Com1 + UART_MCR, MCR_DTR | MCR_RTS | (c.out2 ? MCR_OUT2 : 0));
        if (c.unmasked) {
            portOut(PIC_MASTER_IMR, portIn(PIC_MASTER_IMR) & ~0x10);
        }
        portOut(Com1 + UART_IER, c.ier ? IER_RECEIVED_DATA : 0);
        const uint64_t start = simNowNs();
        simSendSerial("!");
        // The extra 100000 ns gives an interrupt time to be handled after the character ends; in
        // the blocked cases it shows that none comes late.
        waitUntil(start + charEnd(1) + 100000);
        const bool all = c.out2 && c.ier && c.unmasked;
        EXPECT_EQ(handlerCalls, all ? 1u : 0u)
            << "OUT2 " << c.out2 << " IER " << c.ier << " unmasked " << c.unmasked;
    }
}

TEST_F(SimLineTest, InterruptsDeliverBytesWhileTheMainLineWaitsForARetrace) {
    openCom1(MCR_DTR | MCR_RTS, 0xC7);
    enableCom1Interrupts(MCR_DTR | MCR_RTS | MCR_OUT2);
    simSendSerial("0123456789");  // 10.4 ms of line time, inside one frame
    uint8_t palette[20] = {};
    // The call asks for 5 palette entries of 4 bytes and returns at the retrace. The last
    // character ends near 10.42 ms and the FIFO time-out follows four character times later, near
    // 14.58 ms, so the handler must run inside the call.
    biosCall(VBE_PALETTE_DATA, VBE_PALETTE_SET_RETRACE, 5, 0, palette);
    EXPECT_EQ(simNowNs(), 16666666u);
    EXPECT_EQ(handled, "0123456789") << "below trigger 14: taken at the FIFO time-out";
    EXPECT_GE(handlerCalls, 1u);
}

TEST_F(SimLineTest, HandlerRunsAtTheTriggerLevelAndEndsWithOneEoi) {
    openCom1(MCR_DTR | MCR_RTS, 0xC7);
    enableCom1Interrupts(MCR_DTR | MCR_RTS | MCR_OUT2);
    // Remembers the length of the log so that the set-up accesses before this point are not
    // counted.
    const size_t from = simPortLog().size();
    const uint64_t start = simNowNs();
    simSendSerial("ABCDEFGHIJKLMN");  // 14: the trigger level
    waitUntil(start + charEnd(14));
    EXPECT_EQ(handled, "ABCDEFGHIJKLMN");
    EXPECT_EQ(handlerCalls, 1u);
    int eois = 0;
    for (size_t i = from; i < simPortLog().size(); ++i) {
        const SimPortAccess &access = simPortLog()[i];
        eois += access.write && access.port == PIC_MASTER_COMMAND && access.value == PIC_EOI;
    }
    EXPECT_EQ(eois, 1);
}

std::string handlerOrder;

// One entry serves both IRQs: the in-service bits tell which one is being handled.
void twoPortHandler() {
    portOut(PIC_MASTER_COMMAND, PIC_OCW3 | PIC_OCW3_READ_ISR);
    const uint8_t inService = portIn(PIC_MASTER_COMMAND);
    if ((inService & 0x08) != 0) {
        handlerOrder += "3";
        portIn(0x2F8 + UART_IIR);
    } else {
        handlerOrder += "4<";
        drainCom1();
        portOut(0x2F8 + UART_IER, IER_THR_EMPTY);  // COM2 asks on IRQ 3 at once
        // The scratch-register reads have no effect on the UART but use up simulated time, giving
        // the pending IRQ 3 a chance to break in if the simulator wrongly allowed it.
        for (int i = 0; i < 100; ++i) {
            portIn(Com1 + UART_SCR);
        }
        handlerOrder += "4>";
    }
    portOut(PIC_MASTER_COMMAND, PIC_EOI);
}

TEST_F(SimLineTest, AHigherIrqWaitsUntilTheRunningHandlerReturns) {
    // The PIC would let IRQ 3 interrupt IRQ 4's handler; the CPU's cleared IF does not.
    handlerOrder.clear();
    const FarVector entry = interruptEntryFor(twoPortHandler);
    setInterruptVector(0x0B, entry);
    setInterruptVector(Com1Vector, entry);
    portOut(0x2F8 + UART_MCR, MCR_OUT2);
    openCom1(MCR_DTR | MCR_RTS | MCR_OUT2, 0x07);
    portOut(PIC_MASTER_IMR, portIn(PIC_MASTER_IMR) & ~0x18);
    portOut(Com1 + UART_IER, IER_RECEIVED_DATA);
    const uint64_t start = simNowNs();
    simSendSerial("!");
    waitUntil(start + charEnd(1) + 1000000);
    // A nested interrupt would have put the 3 between the two marks, as "4<34>".
    EXPECT_EQ(handlerOrder, "4<4>3");
}

TEST_F(SimLineTest, TheBiosHandlerEndsAnInterruptNobodyClaimed) {
    openCom1(MCR_DTR | MCR_RTS | MCR_OUT2, 0x07);
    portOut(PIC_MASTER_IMR, portIn(PIC_MASTER_IMR) & ~0x10);
    portOut(Com1 + UART_IER, IER_RECEIVED_DATA);
    // Taken before the interrupt and compared afterwards, to show that handling an unclaimed
    // interrupt leaves the vector as it was.
    const FarVector bios = getInterruptVector(Com1Vector);
    const uint64_t start = simNowNs();
    simSendSerial("q");
    waitUntil(start + charEnd(1) + 10000);
    portOut(PIC_MASTER_COMMAND, PIC_OCW3 | PIC_OCW3_READ_ISR);
    EXPECT_EQ(portIn(PIC_MASTER_COMMAND), 0) << "the BIOS handler sent the EOI";
    EXPECT_EQ(getInterruptVector(Com1Vector), bios);
}

TEST_F(SimLineTest, AVectorIntoNowhereIsAFault) {
    openCom1(MCR_DTR | MCR_RTS | MCR_OUT2, 0x07);
    setInterruptVector(Com1Vector, 0x12345678);
    portOut(PIC_MASTER_IMR, portIn(PIC_MASTER_IMR) & ~0x10);
    portOut(Com1 + UART_IER, IER_RECEIVED_DATA);
    simSendSerial("q");
    // The fault comes out of the wait during which the interrupt is delivered. The loop allows
    // several waits, so the test does not depend on which one that is.
    EXPECT_THROW(
        for (int i = 0; i < 10; ++i) { waitForInterrupt(); }, SimFault);
}

TEST_F(SimLineTest, ModemControlOfEachPort) {
    openCom1(MCR_DTR | MCR_OUT2);
    portOut(0x2F8 + UART_MCR, MCR_RTS);
    EXPECT_EQ(simModemControl(1), MCR_DTR | MCR_OUT2);
    EXPECT_EQ(simModemControl(2), MCR_RTS);
    EXPECT_EQ(simModemControl(3), 0) << "absent";
    EXPECT_EQ(portIn(0x3E8 + UART_LSR), 0xFF) << "no UART where the table has none";
}

TEST_F(SimLineTest, ComTwoInterruptsOnIrq3) {
    const uint16_t com2 = 0x2F8;
    setInterruptVector(0x0B, interruptEntryFor([] {
                           ++handlerCalls;
                           portIn(0x2F8 + UART_IIR);
                           portOut(PIC_MASTER_COMMAND, PIC_EOI);
                       }));
    portOut(com2 + UART_MCR, MCR_OUT2);
    portOut(PIC_MASTER_IMR, portIn(PIC_MASTER_IMR) & ~0x08);
    portOut(com2 + UART_IER, IER_THR_EMPTY);  // THR is empty: interrupts at once
    // There is no wait before this check: the interrupt is taken during the IER write itself.
    // Reading IIR in the handler clears the request, which keeps the count at one.
    EXPECT_EQ(handlerCalls, 1u);
}

TEST_F(SimLineTest, WaitingWithNothingScheduledWakesAtTheTimerTick) {
    waitForInterrupt();
    EXPECT_EQ(simNowNs(), 54925402u) << "65536 / 1193182 s, rounded up to the ns";
    waitForInterrupt();
    // One less than twice the first tick: each tick is rounded from the exact total (109850802.3
    // ns here), so rounding errors do not add up.
    EXPECT_EQ(simNowNs(), 109850803u);
}

TEST_F(SimLineTest, AWaitNothingCanEndHangsAtTheTimeLimit) {
    config.maxSimulatedNs = 1000000000;
    restart();
    // Timer ticks keep ending the waits, so the loop stops only at the limit of 1 s. Eighteen
    // ticks fit below it, at about 988.7 ms; the nineteenth would fall beyond.
    EXPECT_THROW(
        for (;;) { waitForInterrupt(); }, SimHang);
}

TEST_F(SimLineTest, ExtendedKeysReadAsZeroThenTheirScanCode) {
    simPressKey('a');
    simPressExtendedKey(0x48);
    simPressKey(0x1B);
    // The three key presses make four reads, because the extended key takes two: a zero, then its
    // scan code.
    const int expected[] = {'a', 0, 0x48, 0x1B};
    for (int byte : expected) {
        ASSERT_TRUE(keyAvailable());
        EXPECT_EQ(readKey(), byte);
    }
    EXPECT_FALSE(keyAvailable());
    EXPECT_THROW(readKey(), SimHang) << "no key can come";
}

TEST_F(SimLineTest, KeyboardBufferHoldsFifteenKeys) {
    for (int i = 0; i < 20; ++i) {
        if (i == 3) {
            simPressExtendedKey(0x50);
        } else {
            simPressKey(static_cast<uint8_t>('A' + i));
        }
    }
    std::string read;
    while (keyAvailable()) {
        read += static_cast<char>(readKey());
    }
    // The extended key counts as one key but reads as two bytes, so 15 keys give 16 bytes. The
    // explicit length keeps the embedded zero, and the split literal stops "EF" from being read as
    // more hex digits of \x50.
    EXPECT_EQ(read, std::string("ABC\0\x50"
                                "EFGHIJKLMNO",
                                16))
        << "keys 16 to 20 dropped";
}

}  // namespace
