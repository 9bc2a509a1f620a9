// The 16550/8250 UART model.
#include "platform/devices/uart16550.h"

namespace {

const uint8_t LSR_ERROR_BITS = LSR_OVERRUN | LSR_PARITY_ERROR | LSR_FRAMING_ERROR | LSR_BREAK;
const uint8_t RECEIVED_ERROR_BITS = LSR_PARITY_ERROR | LSR_FRAMING_ERROR | LSR_BREAK;
const uint8_t IER_WRITABLE = 0x0F;
const uint8_t MCR_WRITABLE = 0x1F;
const uint8_t MSR_LINES = MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD;
const uint8_t TimeoutCharacters = 4;
const uint64_t NsPerSecond = 1000000000ull;
const uint64_t UartClockHz = 1843200;
const uint64_t ClocksPerBit = 16;

bool dlab(const Uart16550 &uart) {
    return (uart.lcr & LCR_DLAB) != 0;
}
bool loopback(const Uart16550 &uart) {
    return (uart.mcr & MCR_LOOPBACK) != 0;
}

uint8_t receiveCapacity(const Uart16550 &uart) {
    return static_cast<uint8_t>(uart.fifoEnabled ? UART_RECEIVE_FIFO_SIZE : 1);
}
uint8_t transmitCapacity(const Uart16550 &uart) {
    return static_cast<uint8_t>(uart.fifoEnabled ? UART_TRANSMIT_FIFO_SIZE : 1);
}

uint8_t statusLines(const Uart16550 &uart) {
    if (!loopback(uart)) {
        return uart.modemInputs & MSR_LINES;
    }
    // Loopback ties RTS to CTS, DTR to DSR, OUT1 to RI and OUT2 to DCD inside the chip.
    uint8_t lines = 0;
    lines |= (uart.mcr & MCR_RTS) != 0 ? MSR_CTS : 0;
    lines |= (uart.mcr & MCR_DTR) != 0 ? MSR_DSR : 0;
    lines |= (uart.mcr & MCR_OUT1) != 0 ? MSR_RI : 0;
    lines |= (uart.mcr & MCR_OUT2) != 0 ? MSR_DCD : 0;
    return lines;
}

void noteStatusLines(Uart16550 &uart) {
    const uint8_t lines = statusLines(uart);
    const uint8_t changed = lines ^ uart.modemSeen;
    if ((changed & MSR_CTS) != 0) {
        uart.modemDeltas |= MSR_DELTA_CTS;
    }
    if ((changed & MSR_DSR) != 0) {
        uart.modemDeltas |= MSR_DELTA_DSR;
    }
    if ((changed & MSR_DCD) != 0) {
        uart.modemDeltas |= MSR_DELTA_DCD;
    }
    if ((changed & MSR_RI) != 0 && (lines & MSR_RI) == 0) {
        uart.modemDeltas |= MSR_TRAILING_RI;
    }
    uart.modemSeen = lines;
}

void clearReceive(Uart16550 &uart) {
    uart.receiveHead = 0;
    uart.receiveCount = 0;
    uart.timeoutPending = false;
}

void clearTransmit(Uart16550 &uart) {
    uart.transmitHead = 0;
    uart.transmitCount = 0;
}

// The byte now at the head of the receive FIFO shows its error bits in LSR.
void revealHeadErrors(Uart16550 &uart) {
    if (uart.receiveCount > 0) {
        uart.lineErrors |= uart.receiveErrors[uart.receiveHead];
    }
}

UartReceiveResult receiveInternal(Uart16550 &uart, uint8_t byte, uint8_t errors, uint64_t now) {
    errors &= RECEIVED_ERROR_BITS;
    uart.receiveActivityNs = now;
    uart.timeoutPending = false;
    if (uart.receiveCount >= receiveCapacity(uart)) {
        uart.lineErrors |= LSR_OVERRUN;
        ++uart.overruns;
        if (!uart.fifoEnabled) {
            // The holding register takes the new character; the unread one is destroyed.
            uart.receive[uart.receiveHead] = byte;
            uart.receiveErrors[uart.receiveHead] = errors;
            uart.lineErrors |= errors;
        }
        return UartOverrun;
    }
    const uint8_t at =
        static_cast<uint8_t>((uart.receiveHead + uart.receiveCount) % UART_RECEIVE_FIFO_SIZE);
    uart.receive[at] = byte;
    uart.receiveErrors[at] = errors;
    ++uart.receiveCount;
    if (uart.receiveCount == 1) {
        revealHeadErrors(uart);
    }
    return UartReceived;
}

void startNextCharacter(Uart16550 &uart, uint64_t start) {
    if (uart.transmitCount == 0) {
        uart.shifting = false;
        return;
    }
    uart.shiftByte = uart.transmit[uart.transmitHead];
    uart.transmitHead = static_cast<uint8_t>((uart.transmitHead + 1) % UART_TRANSMIT_FIFO_SIZE);
    --uart.transmitCount;
    uart.shifting = true;
    uart.shiftDoneNs = start + uartCharacterNs(uart);
    if (uart.transmitCount == 0) {
        uart.thrEmptyInterrupt = true;  // THR (or the FIFO) has just emptied
    }
}

void writeThr(Uart16550 &uart, uint8_t value, uint64_t now) {
    uart.thrEmptyInterrupt = false;
    if (uart.transmitCount >= transmitCapacity(uart)) {
        return;  // written into a full holding register: lost
    }
    uart.transmit[(uart.transmitHead + uart.transmitCount) % UART_TRANSMIT_FIFO_SIZE] = value;
    ++uart.transmitCount;
    if (!uart.shifting) {
        startNextCharacter(uart, now);
    }
}

void writeFcr(Uart16550 &uart, uint8_t value) {
    if (!uart.hasFifo) {
        return;
    }
    const bool enable = (value & FCR_ENABLE) != 0;
    if (enable != uart.fifoEnabled) {
        clearReceive(uart);
        clearTransmit(uart);
        uart.fifoEnabled = enable;
    }
    if (!enable) {
        return;
    }
    if ((value & FCR_CLEAR_RECEIVE) != 0) {
        clearReceive(uart);
    }
    if ((value & FCR_CLEAR_TRANSMIT) != 0) {
        clearTransmit(uart);
    }
    static const uint8_t levels[4] = {1, 4, 8, 14};
    uart.triggerLevel = levels[(value & FCR_TRIGGER_MASK) >> 6];
}

void writeIer(Uart16550 &uart, uint8_t value) {
    const uint8_t enabled = value & IER_WRITABLE;
    const bool threNewlyOn = (enabled & IER_THR_EMPTY) != 0 && (uart.ier & IER_THR_EMPTY) == 0;
    uart.ier = enabled;
    if (threNewlyOn && uart.transmitCount == 0) {
        uart.thrEmptyInterrupt = true;  // enabling it with THR empty interrupts at once
    }
}

uint8_t readRbr(Uart16550 &uart, uint64_t now) {
    if (uart.receiveCount == 0) {
        return uart.lastReceived;
    }
    uart.lastReceived = uart.receive[uart.receiveHead];
    uart.receiveHead = static_cast<uint8_t>((uart.receiveHead + 1) % UART_RECEIVE_FIFO_SIZE);
    --uart.receiveCount;
    uart.receiveActivityNs = now;
    uart.timeoutPending = false;
    revealHeadErrors(uart);
    return uart.lastReceived;
}

uint8_t readLsr(Uart16550 &uart) {
    uint8_t value = uart.lineErrors;
    if (uart.receiveCount > 0) {
        value |= LSR_DATA_READY;
    }
    if (uart.transmitCount == 0) {
        value |= LSR_THR_EMPTY;
        if (!uart.shifting) {
            value |= LSR_TRANSMITTER_EMPTY;
        }
    }
    if (uart.fifoEnabled) {
        for (uint8_t i = 0; i < uart.receiveCount; ++i) {
            if (uart.receiveErrors[(uart.receiveHead + i) % UART_RECEIVE_FIFO_SIZE] != 0) {
                value |= LSR_FIFO_ERROR;
                break;
            }
        }
    }
    uart.lineErrors = 0;
    return value;
}

uint8_t interruptIdentification(const Uart16550 &uart) {
    if ((uart.ier & IER_LINE_STATUS) != 0 && (uart.lineErrors & LSR_ERROR_BITS) != 0) {
        return IIR_LINE_STATUS;
    }
    if ((uart.ier & IER_RECEIVED_DATA) != 0 && uart.receiveCount > 0) {
        if (!uart.fifoEnabled || uart.receiveCount >= uart.triggerLevel) {
            return IIR_RECEIVED_DATA;
        }
        if (uart.timeoutPending) {
            return IIR_FIFO_TIMEOUT;
        }
    }
    if ((uart.ier & IER_THR_EMPTY) != 0 && uart.thrEmptyInterrupt) {
        return IIR_THR_EMPTY;
    }
    if ((uart.ier & IER_MODEM_STATUS) != 0 && uart.modemDeltas != 0) {
        return IIR_MODEM_STATUS;
    }
    return IIR_NO_INTERRUPT;
}

uint64_t timeoutDeadline(const Uart16550 &uart) {
    if (!uart.fifoEnabled || uart.receiveCount == 0 || uart.timeoutPending) {
        return UART_NO_EVENT;
    }
    return uart.receiveActivityNs + TimeoutCharacters * uartCharacterNs(uart);
}

}  // namespace

void uartReset(Uart16550 &uart, bool hasFifo) {
    uart = Uart16550{};
    uart.hasFifo = hasFifo;
    uart.triggerLevel = 1;
    uart.shiftDoneNs = UART_NO_EVENT;
}

uint8_t uartRead(Uart16550 &uart, uint16_t reg, uint64_t nowNs) {
    uartAdvance(uart, nowNs);
    switch (reg) {
        case UART_RBR:
            return dlab(uart) ? uart.dll : readRbr(uart, nowNs);
        case UART_IER:
            return dlab(uart) ? uart.dlm : uart.ier;
        case UART_IIR: {
            const uint8_t id = interruptIdentification(uart);
            if (id == IIR_THR_EMPTY) {
                uart.thrEmptyInterrupt = false;
            }
            return static_cast<uint8_t>(id | (uart.fifoEnabled ? IIR_FIFOS_ENABLED : 0));
        }
        case UART_LCR:
            return uart.lcr;
        case UART_MCR:
            return uart.mcr;
        case UART_LSR:
            return readLsr(uart);
        case UART_MSR: {
            const uint8_t value = static_cast<uint8_t>(statusLines(uart) | uart.modemDeltas);
            uart.modemDeltas = 0;
            return value;
        }
        case UART_SCR:
            return uart.scr;
        default:
            return 0xFF;
    }
}

void uartWrite(Uart16550 &uart, uint16_t reg, uint8_t value, uint64_t nowNs) {
    uartAdvance(uart, nowNs);
    switch (reg) {
        case UART_THR:
            if (dlab(uart)) {
                uart.dll = value;
            } else {
                writeThr(uart, value, nowNs);
            }
            break;
        case UART_IER:
            if (dlab(uart)) {
                uart.dlm = value;
            } else {
                writeIer(uart, value);
            }
            break;
        case UART_FCR:
            writeFcr(uart, value);
            break;
        case UART_LCR:
            uart.lcr = value;
            break;
        case UART_MCR:
            uart.mcr = value & MCR_WRITABLE;
            noteStatusLines(uart);
            break;
        case UART_SCR:
            uart.scr = value;
            break;
        default:
            break;  // LSR and MSR are read-only here
    }
}

void uartAdvance(Uart16550 &uart, uint64_t nowNs) {
    while (uart.shifting && uart.shiftDoneNs <= nowNs) {
        const uint64_t done = uart.shiftDoneNs;
        if (loopback(uart)) {
            receiveInternal(uart, uart.shiftByte, 0, done);
        } else {
            uart.sent.push_back(uart.shiftByte);
        }
        uart.shiftDoneNs = UART_NO_EVENT;
        startNextCharacter(uart, done);
    }
    if (timeoutDeadline(uart) <= nowNs) {
        uart.timeoutPending = true;
    }
}

uint64_t uartNextEventNs(const Uart16550 &uart) {
    const uint64_t shift = uart.shifting ? uart.shiftDoneNs : UART_NO_EVENT;
    const uint64_t timeout = timeoutDeadline(uart);
    return shift < timeout ? shift : timeout;
}

UartReceiveResult uartReceiveByte(Uart16550 &uart, uint8_t byte, uint8_t errorBits,
                                  uint64_t nowNs) {
    uartAdvance(uart, nowNs);
    if (loopback(uart)) {
        return UartDisconnected;
    }
    return receiveInternal(uart, byte, errorBits, nowNs);
}

void uartLineLost(Uart16550 &uart, uint32_t count) {
    if (count == 0) {
        return;
    }
    uart.lineErrors |= LSR_OVERRUN;
    uart.overruns += count;
}

bool uartReceiveReady(const Uart16550 &uart) {
    return uart.receiveCount > 0 || uart.lineErrors != 0;
}

bool uartTakeTransmitted(Uart16550 &uart, uint8_t &byte) {
    if (uart.sent.empty()) {
        return false;
    }
    byte = uart.sent.front();
    uart.sent.pop_front();
    return true;
}

void uartCharacterTimeout(Uart16550 &uart) {
    if (uart.fifoEnabled && uart.receiveCount > 0) {
        uart.timeoutPending = true;
    }
}

void uartSetModemInputs(Uart16550 &uart, uint8_t lines) {
    uart.modemInputs = lines & MSR_LINES;
    noteStatusLines(uart);
}

uint8_t uartModemOutputs(const Uart16550 &uart) {
    if (loopback(uart)) {
        return 0;
    }
    return uart.mcr & (MCR_DTR | MCR_RTS | MCR_OUT1 | MCR_OUT2);
}

bool uartInterruptLine(const Uart16550 &uart) {
    return interruptIdentification(uart) != IIR_NO_INTERRUPT;
}

uint16_t uartDivisor(const Uart16550 &uart) {
    return static_cast<uint16_t>((uart.dlm << 8) | uart.dll);
}

uint64_t uartCharacterNs(const Uart16550 &uart) {
    const uint64_t divisor = uartDivisor(uart) == 0 ? 65536u : uartDivisor(uart);
    const uint64_t dataBits = 5u + (uart.lcr & LCR_WORD_LENGTH_MASK);
    const uint64_t parityBits = (uart.lcr & LCR_PARITY_ENABLE) != 0 ? 1u : 0u;
    // stop bits in halves: 1, or 2 (1.5 with 5-bit words) when LCR bit 2 is set
    uint64_t stopHalves = 2;
    if ((uart.lcr & LCR_TWO_STOP_BITS) != 0) {
        stopHalves = dataBits == 5 ? 3u : 4u;
    }
    const uint64_t halfBits = 2u * (1u + dataBits + parityBits) + stopHalves;
    const uint64_t clocks = halfBits * (ClocksPerBit / 2) * divisor;
    return (clocks * NsPerSecond + UartClockHz / 2) / UartClockHz;
}
