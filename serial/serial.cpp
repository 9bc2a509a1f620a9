// The UART driver: port selection, polled and interrupt-driven reception into the ring with
// DTR/RTS flow control, sending, direct reads, close. The 8259A routines are in pic.cpp.
#include "serial/serial.h"

#include "platform/console.h"
#include "platform/pc.h"
#include "platform/pc_hardware.h"

SerialPort serialPort;

namespace {

const int16_t PortCount = 4;
const int16_t Com1Irq = 4;
const int16_t Com2Irq = 3;
const uint8_t FifoSetting = FCR_ENABLE | FCR_CLEAR_RECEIVE | FCR_CLEAR_TRANSMIT | FCR_TRIGGER_MASK;
const int32_t ReadTimeoutMs = 4000;

uint8_t readRegister(uint16_t offset) {
    return portIn(static_cast<uint16_t>(serialPort.basePort + offset));
}

void writeRegister(uint16_t offset, uint8_t value) {
    portOut(static_cast<uint16_t>(serialPort.basePort + offset), value);
}

bool dataReady() {
    return (readRegister(UART_LSR) & LSR_DATA_READY) != 0;
}

int16_t serialCount() {
    return __atomic_load_n(&serialPort.count, __ATOMIC_SEQ_CST);
}

int16_t serialLowMark() {
    return static_cast<int16_t>(serialPort.ringSize / 4);
}

int16_t serialHighMark() {
    return static_cast<int16_t>(serialPort.ringSize - serialPort.ringSize / 4);
}

void raiseDtrRts() {
    setUartBits(UART_MCR, MCR_DTR | MCR_RTS);
}

void dropDtrRts() {
    clearUartBits(UART_MCR, MCR_DTR | MCR_RTS);
}

void writeLossMark(int16_t cell, bool lost) {
    if (serialPort.lossMarks == nullptr) {
        return;
    }
    uint8_t &marks = serialPort.lossMarks[cell >> 3];
    const uint8_t bit = static_cast<uint8_t>(1u << (cell & 7));
    marks = static_cast<uint8_t>(lost ? marks | bit : marks & ~bit);
}

bool readLossMark(int16_t cell) {
    return serialPort.lossMarks != nullptr &&
           (serialPort.lossMarks[cell >> 3] & (1u << (cell & 7))) != 0;
}

void noteLoss() {
    if (serialPort.lossesSeen != 0xFFFF) {
        serialPort.lossesSeen = static_cast<uint16_t>(serialPort.lossesSeen + 1);
    }
}

// A line status read of a drain. The overrun bit does not say where the bytes went: in FIFO
// mode after everything still in the FIFO, without FIFO just before the byte in RBR. So every
// byte this drain stores, and the first one stored after it, carries the loss.
bool drainShowsData() {
    const uint8_t status = readRegister(UART_LSR);
    if ((status & LSR_OVERRUN) != 0) {
        noteLoss();
        serialPort.lossInDrain = true;
    }
    return (status & LSR_DATA_READY) != 0;
}

void endDrain() {
    if (serialPort.lossInDrain) {
        serialPort.lossInDrain = false;
        serialPort.lossPending = true;
    }
}

void storeReceivedByte() {
    const uint8_t byte = readRegister(UART_RBR);
    // Without a ring, or with it full, the byte is read out of the UART and lost: the bytes
    // already stored keep their order, and the next one stored carries the gap.
    if (serialPort.ring == nullptr || serialCount() >= serialPort.ringSize) {
        noteLoss();
        serialPort.lossPending = true;
        return;
    }
    serialPort.ring[serialPort.head] = byte;
    writeLossMark(serialPort.head, serialPort.lossPending || serialPort.lossInDrain);
    serialPort.lossPending = false;
    serialPort.head = static_cast<int16_t>(serialPort.head + 1);
    // The result stays unused so that the increment is one locked instruction on an i386.
    __atomic_add_fetch(&serialPort.count, 1, __ATOMIC_SEQ_CST);
    if (serialPort.head == serialPort.ringSize) {
        serialPort.head = 0;
    }
}

void allocateRing(uint16_t ringSize) {
    serialPort.ringSize = static_cast<int16_t>(ringSize);
    serialPort.ring = nullptr;
    serialPort.lossMarks = nullptr;
    if (serialPort.ringSize > 0) {
        // ringSize is at most 7FFFh here, so ring and marks fit one block
        const uint16_t markBytes = static_cast<uint16_t>((ringSize + 7) / 8);
        serialPort.ring =
            static_cast<uint8_t *>(allocateZeroed(static_cast<uint16_t>(ringSize + markBytes), 1));
        if (serialPort.ring != nullptr) {
            serialPort.lossMarks = serialPort.ring + ringSize;
        }
    }
}

void programUart(uint16_t lineControl, uint16_t divisor, uint16_t modemControl) {
    serialPort.interruptMode = 0;
    writeRegister(UART_LCR, static_cast<uint8_t>(lineControl));
    setBaudDivisor(divisor);
    writeRegister(UART_MCR, static_cast<uint8_t>(modemControl));
    writeRegister(UART_FCR, FifoSetting);
    readRegister(UART_RBR);
    readRegister(UART_RBR);
}

}  // namespace

void resetSerialState() {
    serialPort.basePort = 0;
    serialPort.irq = 0;
    serialPort.ring = nullptr;
    serialPort.ringSize = 0;
    serialPort.lossMarks = nullptr;
    serialPort.lossPending = false;
    serialPort.lossInDrain = false;
    serialPort.takenAfterLoss = false;
    serialPort.lossesSeen = 0;
    serialPort.head = 0;
    serialPort.tail = 0;
    serialPort.count = 0;
    serialPort.interruptMode = 0;
    serialPort.savedVector = 0;
}

void selectSerialPort(int16_t port) {
    if (port < 1 || port > PortCount) {
        consoleWrite("Illegal port - aborting");
        exitProgram(1);
    }
    if (port == 1) {
        serialPort.irq = Com1Irq;
    } else if (port == 2) {
        serialPort.irq = Com2Irq;
    }
    const uint16_t base = readBiosDataWord(static_cast<uint16_t>(BDA_COM_PORTS + 2 * (port - 1)));
    if (base == 0) {
        consoleWrite("Non existing port !");
        exitProgram(1);
    }
    serialPort.basePort = base;
}

void openSerialPolled(uint16_t lineControl, uint16_t divisor, uint16_t modemControl,
                      uint16_t ringSize) {
    allocateRing(ringSize);
    programUart(lineControl, divisor, modemControl);
}

void setBaudDivisor(uint16_t divisor) {
    writeRegister(UART_LCR, static_cast<uint8_t>(readRegister(UART_LCR) | LCR_DLAB));
    writeRegister(UART_DLL, static_cast<uint8_t>(divisor & 0xFF));
    writeRegister(UART_DLM, static_cast<uint8_t>(divisor >> 8));
    writeRegister(UART_LCR, static_cast<uint8_t>(readRegister(UART_LCR) & ~LCR_DLAB));
}

int16_t serialAvailable() {
    if (serialPort.interruptMode != 0) {
        return serialCount();
    }
    while (drainShowsData()) {
        storeReceivedByte();
    }
    endDrain();
    const int16_t count = serialCount();
    if (count < serialLowMark()) {
        raiseDtrRts();
    }
    if (count > serialHighMark()) {
        dropDtrRts();
    }
    return count;
}

int16_t serialTakeByte() {
    // count is re-read on every pass: in interrupt mode the handler fills the ring meanwhile.
    while (serialCount() == 0) {
        waitForInterrupt();
    }
    const uint8_t byte = serialPort.ring[serialPort.tail];
    serialPort.takenAfterLoss = readLossMark(serialPort.tail);
    serialPort.tail = static_cast<int16_t>(serialPort.tail + 1);
    if (serialPort.tail == serialPort.ringSize) {
        serialPort.tail = 0;
    }
    __atomic_sub_fetch(&serialPort.count, 1, __ATOMIC_SEQ_CST);
    if (serialCount() == 0) {
        raiseDtrRts();
    }
    return byte;
}

bool serialLostBeforeTaken() {
    return serialPort.takenAfterLoss;
}

void serialSendByte(int16_t value) {
    while ((readRegister(UART_LSR) & LSR_THR_EMPTY) == 0) {
    }
    writeRegister(UART_THR, static_cast<uint8_t>(value & 0xFF));
}

int16_t serialReadBlocking() {
    while (!dataReady()) {
        raiseDtrRts();
    }
    dropDtrRts();
    return readRegister(UART_RBR);
}

int16_t serialReadTimeout() {
    // The sum wraps like the 32-bit register it is; the comparison stays signed.
    const int32_t deadline = static_cast<int32_t>(static_cast<uint32_t>(millisecondsSinceStart()) +
                                                  static_cast<uint32_t>(ReadTimeoutMs));
    for (;;) {
        if (dataReady()) {
            return readRegister(UART_RBR);
        }
        if (millisecondsSinceStart() > deadline) {
            return -1;
        }
    }
}

int16_t serialIrq() {
    return serialPort.irq;
}

void setUartBits(uint16_t registerOffset, uint8_t mask) {
    writeRegister(registerOffset, static_cast<uint8_t>(readRegister(registerOffset) | mask));
}

void clearUartBits(uint16_t registerOffset, uint8_t mask) {
    writeRegister(registerOffset, static_cast<uint8_t>(readRegister(registerOffset) & ~mask));
}

void closeSerial() {
    clearUartBits(UART_MCR, MCR_OUT2);
    writeRegister(UART_IER, 0);
    if (serialPort.interruptMode == 1) {
        picMaskIrq(serialPort.irq);
        setInterruptVector(static_cast<uint8_t>(picVector(serialPort.irq)), serialPort.savedVector);
    }
    releaseBlock(serialPort.ring);
    serialPort.ring = nullptr;
    serialPort.lossMarks = nullptr;
}

void openSerialInterrupt(uint16_t lineControl, uint16_t divisor, uint16_t modemControl,
                         uint16_t ringSize) {
    allocateRing(ringSize);
    const int16_t vector = picVector(serialPort.irq);
    if (vector < 0) {
        // No interrupt line (ports 3 and 4): polling is the only way bytes can move, so the
        // port is opened for polled reception and no vector or controller is touched.
        programUart(lineControl, divisor, modemControl);
        return;
    }
    serialPort.savedVector = getInterruptVector(static_cast<uint8_t>(vector));
    setInterruptVector(static_cast<uint8_t>(vector), interruptEntryFor(serialInterruptHandler));
    programUart(lineControl, divisor, modemControl);
    serialPort.interruptMode = 1;
    setUartBits(UART_MCR, MCR_OUT2);
    picUnmaskIrq(serialPort.irq);
    writeRegister(UART_IER, IER_RECEIVED_DATA);
}

void serialInterruptHandler() {
    const uint8_t identification = readRegister(UART_IIR);
    if ((identification & IIR_RECEIVED_DATA) != 0) {
        while (drainShowsData()) {
            storeReceivedByte();
            if (serialCount() > serialHighMark()) {
                dropDtrRts();
            }
        }
        endDrain();
    } else if ((identification & IIR_THR_EMPTY) == 0) {
        readRegister(UART_MSR);
    }
    picEndOfInterrupt(serialPort.irq);
}
