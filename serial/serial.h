// The UART driver: port selection, polled and interrupt-driven reception into a ring with
// DTR/RTS flow control, sending, direct reads; and the 8259A routines.
#ifndef SERIAL_SERIAL_H
#define SERIAL_SERIAL_H

#include <stdint.h>

#include "platform/pc.h"

struct SerialPort {
    uint16_t basePort;
    int16_t irq;
    uint8_t *ring;
    int16_t ringSize;
    // One bit per ring cell, in the same block behind the ring: bytes may have been lost on the
    // line just before the byte in that cell. Written only where bytes are stored.
    uint8_t *lossMarks;
    bool lossPending;     // a loss seen that the next byte stored must carry
    bool lossInDrain;     // a loss seen in this drain: every byte it stores carries it
    bool takenAfterLoss;  // the mark of the byte serialTakeByte returned last
    uint16_t lossesSeen;  // overruns and full-ring drops, saturating
    int16_t head;
    int16_t tail;
    int16_t count;  // changed by the handler and the main line: only through atomic updates
    uint16_t interruptMode;
    FarVector savedVector;
};

extern SerialPort serialPort;

void resetSerialState();
// Every field zero, as at program start.

void selectSerialPort(int16_t port);
// COM1 to COM4 from the BIOS table; ends the program on a bad or absent port.

void openSerialPolled(uint16_t lineControl, uint16_t divisor, uint16_t modemControl,
                      uint16_t ringSize);
void openSerialInterrupt(uint16_t lineControl, uint16_t divisor, uint16_t modemControl,
                         uint16_t ringSize);
void closeSerial();

int16_t serialAvailable();
// Unread bytes in the ring; in polled mode it first drains the UART into the ring.

int16_t serialTakeByte();
// The oldest unread byte, 0 to 255; waits while the ring is empty.

bool serialLostBeforeTaken();
// True when bytes of the line may have been lost (the UART's overrun, a full ring) just before
// the byte serialTakeByte returned last: whatever it belongs to is damaged.

void serialSendByte(int16_t value);
int16_t serialReadBlocking();
int16_t serialReadTimeout();
// The next byte straight from the UART, or -1 after 4000 ms.

int16_t serialIrq();
void setUartBits(uint16_t registerOffset, uint8_t mask);
void clearUartBits(uint16_t registerOffset, uint8_t mask);
void setBaudDivisor(uint16_t divisor);

void serialInterruptHandler();
// Entered by the port's hardware interrupt (through interruptEntryFor).

int16_t picCommandPort(int16_t irq);
int16_t picIrqBit(int16_t irq);
void picUnmaskIrq(int16_t irq);
void picMaskIrq(int16_t irq);
void picEndOfInterrupt(int16_t irq);
int16_t picVector(int16_t irq);

#endif
