// The data pins of a real parallel port on Windows, through the inpoutx64 driver's DLL, loaded
// at run time. The Windows side of the desktop PC's parallel port (platform/desktop/
// parallel_port.h), as lpt_ppdev.cpp is Linux's: the "descriptor" is the port's I/O address.
//
// Names: "LPT1" (378h), "LPT2" (278h), "LPT3" (3BCh), or the address of a card's port in
// hexadecimal ("0xD010", "D010"), as Device Manager shows it under Resources.
#ifndef PLATFORM_WINDOWS_PARPORT_INPOUT_H
#define PLATFORM_WINDOWS_PARPORT_INPOUT_H

#include <stdint.h>

bool parportAddressFrom(const char *name, uint16_t &address);
// The I/O address a port name stands for; false for a name that is none of the forms above.

int ppdevOpen(const char *path, int &error);
// Loads inpoutx64.dll once and checks its driver runs; the port's address, or -1 with error:
// EINVAL for a name that is no port, ENOENT when the DLL or its driver is not installed
// (parportMissingDriverText says what to install).
bool ppdevWrite(int fd, uint8_t value, int &error);
// The byte on the data pins (the port's base address); never fails once open.
void ppdevClose(int fd);

const char *parportMissingDriverText();
// The message for ENOENT from ppdevOpen: what to install, and where.

#endif
