// The serial device behind COM1: a raw line that the UART model drives. One implementation per
// operating system (platform/posix/serial_termios.cpp, platform/windows/com_port.cpp). Errors
// are errno values, which strerror names.
#ifndef PLATFORM_DESKTOP_SERIAL_DEVICE_H
#define PLATFORM_DESKTOP_SERIAL_DEVICE_H

#include <stdint.h>

#include "platform/desktop/device_identity.h"

struct LineSettings {
    uint32_t baud;
    uint8_t dataBits;  // 5 to 8
    char parity;       // 'N', 'O', 'E', 'M' (mark) or 'S' (space)
    uint8_t stopBits;  // 1 or 2
};

bool serialDeviceOpen(const char *path);
// false (errno kept) when the device cannot be opened.
bool serialDeviceIsOpen();
DeviceIdentity serialDeviceIdentity();
// What the open device is: the only one taken up again after a loss.
void serialDeviceClose();
void serialDeviceApply(const LineSettings &settings, bool breakOn);
void serialDeviceSetModem(bool dtr, bool rts);
// The DTR and RTS lines, set only when they change.
int serialDeviceRead(uint8_t *bytes, int most, int &error);
// Non-blocking: 0 when nothing waits, -1 (errno in error) when the device hung up or went away.
uint32_t serialDeviceLost();
// Received bytes the operating system or the adapter says it lost since the last call (at least
// 1 where it says only that some were); 0 where it cannot tell, as on a pseudo-terminal.
bool serialDeviceWrite(uint8_t byte, int &error);
// false (errno in error) when the device went away; a full buffer loses the byte quietly.
void serialDeviceModem(bool &dtr, bool &rts, uint32_t &changes);

int serialLineOpen(const char *path, const LineSettings *settings, bool breakOn, bool dtr, bool rts,
                   int &error);
// Opens the device raw and sets it up (settings: nullptr keeps the line as it is) without
// touching the device in use; its descriptor, or -1 with error. May block: off the frame path.
void serialLineClose(int fd);
// A line from serialLineOpen that is not wanted after all.
void serialDeviceAdopt(int fd, bool dtr, bool rts);
// A line from serialLineOpen becomes the device in use, its modem lines as given.

#endif
