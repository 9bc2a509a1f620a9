// A 16550 UART (or an 8250/16450 without FIFO): registers, FIFOs, timing, interrupt line.
//
//  [X] DLAB with DLL/DLM, LCR, SCR; character time from the divisor and the word format
//  [X] 16-byte receive FIFO with trigger levels 1/4/8/14, or one holding register (no FIFO)
//  [X] Overrun: FIFO mode loses the arriving byte, holding-register mode the unread one;
//      LSR's error bits stay until LSR is read
//  [X] Transmitter: THR (or 16-byte FIFO) and shift register; THRE and TEMT really go busy
//      for one character time per byte; the line side takes the bytes sent
//  [X] IIR with the published priorities; reading IIR clears a pending THR-empty interrupt
//  [X] Character time-out: after 4 character times without FIFO activity
//  [X] MCR (DTR, RTS, OUT1, OUT2, loopback) and MSR with delta bits cleared on read
//  [X] The interrupt line, before the OUT2 gating that a PC's serial card adds
//  [ ] Break sending, DMA modes, the 16750's 64-byte FIFO, auto flow control
#ifndef PLATFORM_DEVICES_UART16550_H
#define PLATFORM_DEVICES_UART16550_H

#include <stdint.h>

#include <deque>

#include "platform/pc_hardware.h"

const uint64_t UART_NO_EVENT = ~0ull;

struct Uart16550 {
    bool hasFifo;
    uint8_t ier;
    uint8_t lcr;
    uint8_t mcr;
    uint8_t scr;
    uint8_t dll;
    uint8_t dlm;
    bool fifoEnabled;
    uint8_t triggerLevel;  // bytes
    // Receiver.
    uint8_t receive[UART_RECEIVE_FIFO_SIZE];
    uint8_t receiveErrors[UART_RECEIVE_FIFO_SIZE];
    uint8_t receiveHead;
    uint8_t receiveCount;
    uint8_t lastReceived;  // what RBR reads when nothing waits
    uint8_t lineErrors;    // LSR overrun/parity/framing/break, until LSR is read
    bool timeoutPending;
    uint64_t receiveActivityNs;  // last byte in or out of the receive FIFO
    // Transmitter.
    uint8_t transmit[UART_TRANSMIT_FIFO_SIZE];
    uint8_t transmitHead;
    uint8_t transmitCount;
    bool shifting;
    uint8_t shiftByte;
    uint64_t shiftDoneNs;
    bool thrEmptyInterrupt;
    std::deque<uint8_t> sent;  // finished on the line, for uartTakeTransmitted
    // Modem lines.
    uint8_t modemInputs;  // MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD driven by the line
    uint8_t modemSeen;    // the status lines as last seen, for the delta bits
    uint8_t modemDeltas;
    uint32_t overruns;
};

enum UartReceiveResult { UartReceived, UartOverrun, UartDisconnected };

void uartReset(Uart16550 &uart, bool hasFifo);
// Master reset: all registers as after power-on, nothing received or being sent.

uint8_t uartRead(Uart16550 &uart, uint16_t reg, uint64_t nowNs);
// A register read at offset reg (0..7), with the read side effects of RBR, IIR, LSR and MSR.

void uartWrite(Uart16550 &uart, uint16_t reg, uint8_t value, uint64_t nowNs);
// A register write at offset reg (0..7).

void uartAdvance(Uart16550 &uart, uint64_t nowNs);
// Lets the transmitter and the character time-out run up to nowNs.

uint64_t uartNextEventNs(const Uart16550 &uart);
// When uartAdvance next has something to do (a character sent, a time-out); UART_NO_EVENT.

UartReceiveResult uartReceiveByte(Uart16550 &uart, uint8_t byte, uint8_t errorBits, uint64_t nowNs);
// A character that has just finished arriving from the line; errorBits are LSR_PARITY_ERROR,
// LSR_FRAMING_ERROR and LSR_BREAK as the receiver saw them. In loopback the line input is cut
// off (UartDisconnected).

void uartLineLost(Uart16550 &uart, uint32_t count);
// count characters were lost before they reached the receiver (the host's own buffer said so):
// LSR shows an overrun, as for characters the FIFO had no room for.

bool uartReceiveReady(const Uart16550 &uart);
// LSR would show data ready or an error: false means a line status read changes nothing.

bool uartTakeTransmitted(Uart16550 &uart, uint8_t &byte);
// The oldest byte that has finished leaving on the line, if any.

void uartCharacterTimeout(Uart16550 &uart);
// The receive FIFO's character time-out fires now (when bytes wait in FIFO mode).

void uartSetModemInputs(Uart16550 &uart, uint8_t lines);
// The line's CTS, DSR, RI and DCD (MSR bit positions); changes set the delta bits.

uint8_t uartModemOutputs(const Uart16550 &uart);
// DTR, RTS, OUT1 and OUT2 as the outside sees them (all inactive in loopback).

bool uartInterruptLine(const Uart16550 &uart);
// The UART's interrupt output: an enabled interrupt is pending.

uint16_t uartDivisor(const Uart16550 &uart);
// DLM:DLL; 0 works as 65536.

uint64_t uartCharacterNs(const Uart16550 &uart);
// One character (start, data, parity, stop bits) at the programmed speed.

#endif
