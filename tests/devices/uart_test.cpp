// The 16550/8250 model against the published register behaviour.
#include <gtest/gtest.h>

#include <string>

#include "platform/devices/uart16550.h"
#include "platform/pc_hardware.h"

namespace {

// 8N1 at divisor 12: 10 bits x 16 clocks x 12 / 1.8432 MHz = 1041666.7 ns.
const uint64_t Char9600 = 1041667;

// Tests the UART model alone, with a clock that moves only when a test changes now. read, write
// and receive pass that time to the model. uartInterruptLine, uartNextEventNs and
// uartTakeTransmitted take no time, so after moving now a test must first call uartAdvance or
// access a register.
class UartTest : public testing::Test {
protected:
    Uart16550 uart;
    uint64_t now = 0;

    void SetUp() override { open(true); }

    // Starts over with a reset UART at 9600 baud, 8N1, while now keeps its value. FCR is written
    // last, so fcr decides the FIFO state the test begins with.
    void open(bool hasFifo, uint8_t fcr = 0) {
        uartReset(uart, hasFifo);
        write(UART_LCR, LCR_DLAB | 0x03);
        write(UART_DLL, 12);
        write(UART_DLM, 0);
        write(UART_LCR, 0x03);
        write(UART_FCR, fcr);
    }
    uint8_t read(uint16_t reg) { return uartRead(uart, reg, now); }
    void write(uint16_t reg, uint8_t value) { uartWrite(uart, reg, value, now); }
    UartReceiveResult receive(uint8_t byte, uint8_t errors = 0) {
        return uartReceiveByte(uart, byte, errors, now);
    }
    // The whole string arrives at one instant, since now does not move between bytes. The results
    // are dropped; a test that cares about an overrun uses the single-byte form.
    void receive(const std::string &bytes) {
        for (char c : bytes) {
            receive(static_cast<uint8_t>(c));
        }
    }
    std::string readAll() {
        std::string bytes;
        while ((read(UART_LSR) & LSR_DATA_READY) != 0) {
            bytes += static_cast<char>(read(UART_RBR));
        }
        return bytes;
    }
    // Collects the characters that have completely left the shift register. Taking a byte removes
    // it, so a second call returns just what was sent since.
    std::string transmitted() {
        std::string bytes;
        uint8_t byte = 0;
        while (uartTakeTransmitted(uart, byte)) {
            bytes += static_cast<char>(byte);
        }
        return bytes;
    }
};

TEST_F(UartTest, DivisorLatchSharesOffsetsZeroAndOneWithRbrAndIer) {
    write(UART_LCR, LCR_DLAB | 0x03);
    write(UART_DLL, 0x34);
    write(UART_DLM, 0x12);
    EXPECT_EQ(read(UART_DLL), 0x34);
    EXPECT_EQ(read(UART_DLM), 0x12);
    EXPECT_EQ(uartDivisor(uart), 0x1234);
    write(UART_LCR, 0x03);
    // IER shares offset 1 with DLM. If DLAB were ignored, this write of 1 would turn the divisor
    // 0x1234 into 0x0134.
    write(UART_IER, IER_RECEIVED_DATA);
    EXPECT_EQ(read(UART_IER), IER_RECEIVED_DATA);
    EXPECT_EQ(uartDivisor(uart), 0x1234) << "IER writes must not reach DLM";
    receive('x');
    EXPECT_EQ(read(UART_RBR), 'x');
}

TEST_F(UartTest, CharacterTimeFollowsDivisorAndWordFormat) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        // Bits x 16 x divisor / 1843200 s, rounded to the nearest ns. For divisor 1 and 10 bits
        // that is 160 / 1843200 s = 86805.6, so 86806.
        uint64_t ns;
    };
    const Case cases[] = {
        {12, 0x03, 1041667},       // 8N1, 10 bits at 9600
        {1, 0x03, 86806},          // 8N1 at 115200
        {12, 0x1B, 1145833},       // 8E1: 11 bits
        {12, 0x07, 1145833},       // 8N2: 11 bits
        {12, 0x04, 781250},        // 5 data bits with 1.5 stop bits: 7.5 bits
        {0, 0x03, 5688888889ull},  // divisor 0 counts as 65536
    };
    for (const Case &c : cases) {
        write(UART_LCR, LCR_DLAB);
        write(UART_DLL, static_cast<uint8_t>(c.divisor & 0xFF));
        write(UART_DLM, static_cast<uint8_t>(c.divisor >> 8));
        write(UART_LCR, c.lcr);
        EXPECT_EQ(uartCharacterNs(uart), c.ns) << c.divisor << " lcr " << int(c.lcr);
    }
}

TEST_F(UartTest, ReceivedDataInterruptWaitsForTheTriggerLevel) {
    struct Case {
        uint8_t fcr;
        uint8_t level;
    };
    // The top two bits of FCR select the level: 0x41 has 01 there and gives 4, 0xC1 has 11 and
    // gives 14.
    const Case cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
    for (const Case &c : cases) {
        open(true, c.fcr);
        write(UART_IER, IER_RECEIVED_DATA);
        // Stops one byte short of the level, so the next byte is the one that must raise the
        // interrupt. At level 1 the loop sends nothing and the FIFO is still empty.
        for (uint8_t i = 1; i < c.level; ++i) {
            receive(i);
        }
        EXPECT_FALSE(uartInterruptLine(uart)) << "trigger " << int(c.level);
        EXPECT_EQ(read(UART_IIR), IIR_FIFOS_ENABLED | IIR_NO_INTERRUPT);
        receive('!');
        EXPECT_TRUE(uartInterruptLine(uart)) << "trigger " << int(c.level);
        EXPECT_EQ(read(UART_IIR), IIR_FIFOS_ENABLED | IIR_RECEIVED_DATA);
        read(UART_RBR);
        EXPECT_FALSE(uartInterruptLine(uart)) << "below the level again";
    }
}

TEST_F(UartTest, FifoOverrunLosesTheArrivingByteAndLsrReadClearsTheBit) {
    open(true, 0xC7);
    const std::string sixteen = "0123456789abcdef";
    receive(sixteen);
    EXPECT_EQ(receive('X'), UartOverrun);
    EXPECT_EQ(uart.overruns, 1u);
    // Kept in a variable because this read clears the overrun bit, and two flags are checked from
    // it.
    const uint8_t lsr = read(UART_LSR);
    EXPECT_EQ(lsr & (LSR_DATA_READY | LSR_OVERRUN), LSR_DATA_READY | LSR_OVERRUN);
    EXPECT_EQ(read(UART_LSR) & LSR_OVERRUN, 0) << "cleared by the first LSR read";
    EXPECT_EQ(readAll(), sixteen);
}

TEST_F(UartTest, HoldingRegisterOverrunDestroysTheUnreadByte) {
    for (bool hasFifo : {false, true}) {
        open(hasFifo, 0x00);  // an 8250, or a 16550 with its FIFOs off
        EXPECT_EQ(receive('a'), UartReceived);
        // UartOverrun does not mean that 'b' was refused. Without FIFOs the new byte replaces the
        // unread one, while a full FIFO keeps its contents and drops the newcomer.
        EXPECT_EQ(receive('b'), UartOverrun);
        EXPECT_EQ(read(UART_LSR) & LSR_OVERRUN, LSR_OVERRUN);
        EXPECT_EQ(readAll(), "b");
        EXPECT_EQ(read(UART_IIR) & IIR_FIFOS_ENABLED, 0);
    }
}

TEST_F(UartTest, An8250IgnoresFifoControl) {
    open(false, 0xC7);
    EXPECT_EQ(read(UART_IIR), IIR_NO_INTERRUPT);
    receive('a');
    EXPECT_EQ(receive('b'), UartOverrun) << "one holding register only";
}

TEST_F(UartTest, InterruptIdentificationFollowsThePublishedPriorities) {
    open(true, 0x00);  // FIFOs off: IIR without the FIFO bits
    write(UART_IER, IER_RECEIVED_DATA | IER_THR_EMPTY | IER_LINE_STATUS | IER_MODEM_STATUS);
    // With the transmitter idle, this change of CTS and the bad byte below leave four interrupt
    // sources pending at once. IIR reports the highest, and the reads that follow clear them one
    // by one: LSR, RBR, IIR itself, then MSR.
    uartSetModemInputs(uart, MSR_CTS);
    receive('p', LSR_PARITY_ERROR);
    EXPECT_EQ(read(UART_IIR), IIR_LINE_STATUS);
    EXPECT_EQ(read(UART_IIR), IIR_LINE_STATUS) << "IIR reads do not clear line status";
    EXPECT_EQ(read(UART_LSR) & LSR_PARITY_ERROR, LSR_PARITY_ERROR);
    EXPECT_EQ(read(UART_IIR), IIR_RECEIVED_DATA);
    EXPECT_EQ(read(UART_RBR), 'p');
    EXPECT_EQ(read(UART_IIR), IIR_THR_EMPTY);
    EXPECT_EQ(read(UART_IIR), IIR_MODEM_STATUS) << "reading IIR cleared THR empty";
    EXPECT_EQ(read(UART_MSR), MSR_CTS | MSR_DELTA_CTS);
    EXPECT_EQ(read(UART_IIR), IIR_NO_INTERRUPT);
    EXPECT_FALSE(uartInterruptLine(uart));
}

TEST_F(UartTest, CharacterTimeOutAfterFourCharacterTimesBelowTheTrigger) {
    open(true, 0xC7);
    write(UART_IER, IER_RECEIVED_DATA);
    receive("abc");
    // The bytes arrived at time 0, so the time-out is due at 4 x 1041667 = 4166668 ns. This stops
    // 1 ns earlier, where IIR must still report nothing.
    now += 4 * Char9600 - 1;
    uartAdvance(uart, now);
    EXPECT_EQ(read(UART_IIR), IIR_FIFOS_ENABLED | IIR_NO_INTERRUPT);
    EXPECT_EQ(uartNextEventNs(uart), 4 * Char9600);
    now += 1;
    uartAdvance(uart, now);
    EXPECT_EQ(read(UART_IIR), IIR_FIFOS_ENABLED | IIR_FIFO_TIMEOUT);
    EXPECT_EQ(read(UART_RBR), 'a');
    EXPECT_EQ(read(UART_IIR), IIR_FIFOS_ENABLED | IIR_NO_INTERRUPT) << "a read restarts it";
    // Counted from the RBR read above, not from the arrival of the bytes: the two left over wait
    // another four character times.
    now += 4 * Char9600;
    uartAdvance(uart, now);
    EXPECT_EQ(read(UART_IIR), IIR_FIFOS_ENABLED | IIR_FIFO_TIMEOUT);
    EXPECT_EQ(readAll(), "bc");
    EXPECT_EQ(uartNextEventNs(uart), UART_NO_EVENT) << "an empty FIFO cannot time out";
}

TEST_F(UartTest, TheTimeOutTickOnlyFiresWithBytesWaiting) {
    open(true, 0xC7);
    write(UART_IER, IER_RECEIVED_DATA);
    // Calls the time-out directly, without moving the clock. With an empty FIFO it must leave no
    // request behind, or the byte received next would seem to have timed out already.
    uartCharacterTimeout(uart);
    EXPECT_FALSE(uartInterruptLine(uart));
    receive('a');
    uartCharacterTimeout(uart);
    EXPECT_EQ(read(UART_IIR), IIR_FIFOS_ENABLED | IIR_FIFO_TIMEOUT);
}

TEST_F(UartTest, TransmitterIsBusyForOneCharacterTimePerByte) {
    open(false);
    EXPECT_EQ(read(UART_LSR), LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY);
    write(UART_THR, 'A');
    EXPECT_EQ(read(UART_LSR), LSR_THR_EMPTY) << "A is in the shift register";
    write(UART_THR, 'B');
    EXPECT_EQ(read(UART_LSR), 0) << "B waits in THR";
    now = Char9600 - 1;
    EXPECT_EQ(read(UART_LSR), 0);
    EXPECT_EQ(transmitted(), "");
    now = Char9600;
    // The LSR read carries the new time into the model, which finishes A and moves B to the shift
    // register. Without it, transmitted() would have nothing to return yet.
    EXPECT_EQ(read(UART_LSR), LSR_THR_EMPTY);
    EXPECT_EQ(transmitted(), "A");
    now = 2 * Char9600;
    EXPECT_EQ(read(UART_LSR), LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY);
    EXPECT_EQ(transmitted(), "B");
}

TEST_F(UartTest, TransmitFifoSendsSixteenBytesBackToBack) {
    open(true, 0x07);
    const std::string bytes = "ABCDEFGHIJKLMNOPQ";  // 1 to the shift register + 16 queued
    for (char c : bytes) {
        // The writes all happen at time 0. The first byte goes straight to the shift register,
        // which leaves room in the FIFO for the other sixteen; an eighteenth would not fit.
        write(UART_THR, static_cast<uint8_t>(c));
    }
    EXPECT_EQ(read(UART_LSR) & LSR_THR_EMPTY, 0);
    now = 17 * Char9600;
    uartAdvance(uart, now);
    EXPECT_EQ(transmitted(), bytes);
    EXPECT_EQ(read(UART_LSR) & LSR_TRANSMITTER_EMPTY, LSR_TRANSMITTER_EMPTY);
}

TEST_F(UartTest, ThrEmptyInterruptOnEnableAndAfterEachWrite) {
    open(false);
    EXPECT_FALSE(uartInterruptLine(uart));
    write(UART_IER, IER_THR_EMPTY);
    EXPECT_TRUE(uartInterruptLine(uart)) << "enabling it with THR empty interrupts at once";
    // Reading IIR while it reports THR empty also clears that request, which is why the line is
    // down on the next check.
    EXPECT_EQ(read(UART_IIR), IIR_THR_EMPTY);
    EXPECT_FALSE(uartInterruptLine(uart));
    write(UART_THR, 'A');  // moves straight on to the shift register: THR empty again
    EXPECT_EQ(read(UART_IIR), IIR_THR_EMPTY);
    write(UART_THR, 'B');
    EXPECT_EQ(read(UART_IIR), IIR_NO_INTERRUPT) << "B is held until A is out";
    now = Char9600;
    EXPECT_EQ(read(UART_IIR), IIR_THR_EMPTY);
}

TEST_F(UartTest, LoopbackFeedsTheTransmitterAndTheModemOutputsBack) {
    write(UART_MCR, MCR_LOOPBACK | MCR_DTR | MCR_RTS);
    EXPECT_EQ(uartModemOutputs(uart), 0) << "outputs inactive in loopback";
    // Loopback ties the modem outputs to the inputs: RTS to CTS, DTR to DSR, OUT1 to RI and OUT2
    // to DCD. This read also clears the delta bits, so the last check sees just the later changes.
    EXPECT_EQ(read(UART_MSR) & (MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD), MSR_CTS | MSR_DSR);
    EXPECT_EQ(receive('z'), UartDisconnected);
    write(UART_THR, 'L');
    now = Char9600;
    EXPECT_EQ(readAll(), "L");
    EXPECT_EQ(transmitted(), "") << "nothing reaches the line";
    write(UART_MCR, MCR_LOOPBACK | MCR_OUT1 | MCR_OUT2);
    // CTS and DSR fell and DCD rose, which sets three delta bits. RI rose as well, but it is
    // flagged on its falling edge only.
    EXPECT_EQ(read(UART_MSR), MSR_RI | MSR_DCD | MSR_DELTA_CTS | MSR_DELTA_DSR | MSR_DELTA_DCD);
}

TEST_F(UartTest, ModemStatusDeltasAreClearedByReadingMsr) {
    uartSetModemInputs(uart, MSR_CTS | MSR_RI);
    EXPECT_EQ(read(UART_MSR), MSR_CTS | MSR_RI | MSR_DELTA_CTS);
    EXPECT_EQ(read(UART_MSR), MSR_CTS | MSR_RI);
    uartSetModemInputs(uart, MSR_CTS);  // RI falls: trailing edge
    EXPECT_EQ(read(UART_MSR), MSR_CTS | MSR_TRAILING_RI);
    uartSetModemInputs(uart, MSR_DSR | MSR_DCD);
    // Relative to the previous state CTS fell while DSR and DCD rose; a delta bit marks a change
    // in either direction.
    EXPECT_EQ(read(UART_MSR), MSR_DSR | MSR_DCD | MSR_DELTA_CTS | MSR_DELTA_DSR | MSR_DELTA_DCD);
}

TEST_F(UartTest, LsrReportsAByteErrorWhenItReachesTheHeadOfTheFifo) {
    open(true, 0x07);
    receive('a');
    receive('b', LSR_FRAMING_ERROR);
    // One LSR value answers two questions: the framing bit describes the byte next to be read, the
    // FIFO error bit covers the bytes queued behind it as well.
    uint8_t lsr = read(UART_LSR);
    EXPECT_EQ(lsr & LSR_FRAMING_ERROR, 0) << "the head byte is good";
    EXPECT_EQ(lsr & LSR_FIFO_ERROR, LSR_FIFO_ERROR) << "an error byte waits in the FIFO";
    EXPECT_EQ(read(UART_RBR), 'a');
    lsr = read(UART_LSR);
    EXPECT_EQ(lsr & LSR_FRAMING_ERROR, LSR_FRAMING_ERROR);
    EXPECT_EQ(read(UART_RBR), 'b');
    EXPECT_EQ(read(UART_LSR) & (LSR_FRAMING_ERROR | LSR_FIFO_ERROR), 0);
}

TEST_F(UartTest, FifoControlClearsWhatItIsTold) {
    open(true, 0x07);
    receive("abc");
    // Keeps the FIFOs enabled while emptying the receive side, so this check is separate from the
    // one below, where disabling them does the emptying.
    write(UART_FCR, FCR_ENABLE | FCR_CLEAR_RECEIVE);
    EXPECT_EQ(read(UART_LSR) & LSR_DATA_READY, 0);
    receive("de");
    write(UART_FCR, 0);  // turning the FIFOs off empties them too
    EXPECT_EQ(read(UART_LSR) & LSR_DATA_READY, 0);
    EXPECT_EQ(read(UART_IIR) & IIR_FIFOS_ENABLED, 0);
}

TEST_F(UartTest, ScratchAndLineControlReadBack) {
    write(UART_SCR, 0x5A);
    // 0x1F leaves DLAB clear.
    write(UART_LCR, 0x1F);
    EXPECT_EQ(read(UART_SCR), 0x5A);
    EXPECT_EQ(read(UART_LCR), 0x1F);
    write(UART_MCR, 0xFF);
    EXPECT_EQ(read(UART_MCR), 0x1F) << "MCR has five bits";
}

}  // namespace
