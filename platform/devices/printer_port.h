// The printer port's data register: an 8-bit latch on the port's data pins.
//
//  [X] Data register write (latched) and read back (the latch)
//  [X] A hook that sees every write, for a trace or for real pins
//  [ ] Status and control registers, bidirectional mode, interrupts
#ifndef PLATFORM_DEVICES_PRINTER_PORT_H
#define PLATFORM_DEVICES_PRINTER_PORT_H

#include <stdint.h>

typedef void (*PrinterWriteHook)(void *context, uint8_t value);

struct PrinterPort {
    uint8_t data;
    uint32_t writes;
    PrinterWriteHook hook;
    void *hookContext;
};

void printerPortReset(PrinterPort &port, PrinterWriteHook hook, void *hookContext);
// Latch 0, no writes yet; hook (may be null) is called after every write.

void printerPortWrite(PrinterPort &port, uint8_t value);

uint8_t printerPortRead(const PrinterPort &port);
// The latch.

#endif
