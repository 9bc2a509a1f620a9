// The PC's pair of 8259A interrupt controllers: master at 20h/21h, slave at A0h/A1h on IRQ 2.
//
//  [X] ICW1-ICW4 initialisation (vector bases, cascade, auto-EOI), IMR read and write
//  [X] Edge-triggered requests from the device lines, fixed priority, fully nested mode
//  [X] Acknowledge: the vector number, in-service bits on both chips for a slave request
//  [X] OCW2 non-specific and specific EOI; OCW3 read IRR / read ISR
//  [X] Start state as a BIOS leaves it: bases 08h and 70h, IRQ 3 and 4 masked
//  [ ] Rotating priorities, special mask mode, poll command, level-triggered mode
#ifndef PLATFORM_DEVICES_PIC8259_H
#define PLATFORM_DEVICES_PIC8259_H

#include <stdint.h>

struct Pic8259 {
    uint8_t irr;
    uint8_t isr;
    uint8_t imr;
    uint8_t lines;  // input levels as last set, for the edge detection
    uint8_t vectorBase;
    uint8_t cascade;  // ICW3
    bool autoEoi;
    bool readIsr;      // OCW3: command-port reads give ISR (else IRR)
    uint8_t initStep;  // 0 = ready; 2..4 = the ICW expected next
    bool needIcw4;
    bool single;
};

struct PicPair {
    Pic8259 master;
    Pic8259 slave;
};

void picReset(PicPair &pics);
// As a BIOS leaves them: initialised, bases 08h and 70h, slave on IRQ 2, IMR B8h and 8Fh
// (timer, keyboard, cascade, IRQ 6 and IRQ 12-14 open; IRQ 3, 4, 5, 7 masked).

uint8_t picRead(PicPair &pics, uint16_t port);
// 20h/A0h: IRR or ISR as OCW3 selected; 21h/A1h: IMR.

void picWrite(PicPair &pics, uint16_t port, uint8_t value);
// Initialisation words, IMR, OCW2 and OCW3 at 20h/21h/A0h/A1h.

void picSetLine(PicPair &pics, uint8_t irq, bool level);
// A device's request line (IRQ 0..15, not 2); a rising edge sets the request.

bool picInterruptPending(const PicPair &pics);
// The master's INT output: an unmasked request above everything in service.

uint8_t picAcknowledge(PicPair &pics);
// The CPU's acknowledge: marks the request in service and gives its vector number.

#endif
