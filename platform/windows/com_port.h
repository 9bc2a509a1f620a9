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

#include "platform/desktop/device_identity.h"
#include "platform/desktop/notices.h"
#include "platform/desktop/serial_device.h"

std::string comPortDeviceName(const char *name);
// The name CreateFile opens: "\\.\" before a bare COMn, anything else unchanged.

int errnoFromWindowsError(unsigned long code);
// The errno value that says the same as a Win32 error of a device (EIO when none fits).

// Beyond serial_device.h's contract: a port is opened raw (binary, no flow control, no
// character replaced) with reads that never wait; EBUSY when another program holds it. A DTR
// or RTS the port cannot set is a notice, once per run.

// The serial trigger interface (--trigger-serial=COM4[,BAUD]), beside COM1's device: a C
// library descriptor, so that the trigger outputs write and close it as on Linux.
int comPortOpenTrigger(const char *name, uint32_t baud, int &error);
// Opens the port raw at BAUD 8N1 (binary descriptor, writes given up after 1 ms when full); the
// descriptor, or -1 with the errno value in error.
bool comPortGone(int fd);
// The port no longer answers (a pulled adapter): the Windows side of polling for a hang-up.
uint64_t comPortBytesNotSent();
// COM1's writes that timed out on a port that still answered (a full buffer): bytes lost.

// A port's identity is its name, the only thing about it that outlives its adapter: COM3 and
// \\.\COM3 are one port, COM3 and COM4 two. The namespaces keep a COM number, another device's
// name and a parallel port's address apart.
const uint64_t PortNamespaceCom = 0x434F4D;    // "COM"
const uint64_t PortNamespaceOther = 0x444556;  // "DEV"
const uint64_t PortNamespaceLpt = 0x4C5054;    // "LPT": the number is the port's address
DeviceIdentity comPortIdentity(const char *name);
bool comPortNameOf(void *handle, std::string &name);
// The name a port's handle was opened by here; false for a handle of something else.

#endif
