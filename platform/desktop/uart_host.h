// COM1 (uart_host.cpp): the 16550 model with the serial device as its line; the device's loss
// and return handled off the frame path.
#ifndef PLATFORM_DESKTOP_UART_HOST_H
#define PLATFORM_DESKTOP_UART_HOST_H

#include <stdint.h>

#include "platform/desktop/host.h"
#include "platform/desktop/serial_device.h"

LineSettings lineSettingsFrom(uint8_t lcr, uint16_t divisor);
// The line the UART's line control register and divisor latch describe.
bool uartHostStart(const HostSettings &settings);
// false when a device is named and cannot be opened: the BIOS then lists no COM1.
void uartHostStop();
uint8_t uartHostRead(uint16_t registerOffset);
void uartHostWrite(uint16_t registerOffset, uint8_t value);
uint32_t uartHostBytesLost();
uint64_t uartHostBytesReceived();
uint32_t uartHostHangups();

#endif
