// COM ports of a Windows PC as patrev's serial device: COM1's line and the serial trigger
// interface. The Windows side of the desktop PC's serial device (platform/desktop/
// serial_device.h), as serial_termios.cpp is Linux's: errors are errno values (strerror names
// them), a DTR or RTS the port cannot set is one notice.
//
// Names: "COM3", "com3" and "\\.\COM10" alike (COM10 and up exist only as \\.\COMn); any other
// name is opened as given.
#ifndef PLATFORM_WINDOWS_COM_PORT_H
#define PLATFORM_WINDOWS_COM_PORT_H

#include <stdint.h>

#include <string>

#include "platform/desktop/notices.h"
#include "platform/desktop/serial_device.h"

std::string comPortDeviceName(const char *name);
// The name CreateFile opens: "\\.\" before a bare COMn, anything else unchanged.

int errnoFromWindowsError(unsigned long code);
// The errno value that says the same as a Win32 error of a device (EIO when none fits).

bool serialDeviceOpen(const char *path);
// Opens the port raw (binary, no flow control, no character replaced) with reads that never
// wait; false with errno set when it cannot be opened (EBUSY: another program holds it).
bool serialDeviceIsOpen();
void serialDeviceClose();
void serialDeviceApply(const LineSettings &settings, bool breakOn);
// Rate, data bits, parity (mark and space too), stop bits and the break condition.
void serialDeviceSetModem(bool dtr, bool rts);
// The DTR and RTS lines, set only when they change; a refusal is a notice once per run.
int serialDeviceRead(uint8_t *bytes, int most, int &error);
// Non-blocking: 0 when nothing waits, -1 (errno in error) when the device failed or went away.
bool serialDeviceWrite(uint8_t byte, int &error);
// false (errno in error) when the device went away; a full buffer loses the byte quietly.
void serialDeviceModem(bool &dtr, bool &rts, uint32_t &changes);

// The serial trigger interface (--trigger-serial=COM4[,BAUD]), beside COM1's device: a C
// library descriptor, so that the trigger outputs write and close it as on Linux.
int comPortOpenTrigger(const char *name, uint32_t baud, int &error);
// Opens the port raw at BAUD 8N1 (binary descriptor, writes given up after 1 ms when full); the
// descriptor, or -1 with the errno value in error.
bool comPortGone(int fd);
// The port no longer answers (a pulled adapter): the Windows side of polling for a hang-up.

#endif
