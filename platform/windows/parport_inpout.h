// The data pins of a real parallel port on Windows, through the inpoutx64 driver's DLL, loaded
// at run time. The Windows side of the desktop PC's parallel port (platform/desktop/
// parallel_port.h), as lpt_ppdev.cpp is Linux's: the "descriptor" is the port's I/O address.
//
// Names: "LPT1" (378h), "LPT2" (278h), "LPT3" (3BCh), or the address of a card's port in
// hexadecimal ("0xD010", "D010"), as Device Manager shows it under Resources.
#ifndef PLATFORM_WINDOWS_PARPORT_INPOUT_H
#define PLATFORM_WINDOWS_PARPORT_INPOUT_H

#include <stdint.h>

#include "platform/desktop/parallel_port.h"

bool parportAddressFrom(const char *name, uint16_t &address);
// The I/O address a port name stands for; false for a name that is none of the forms above.

// ppdevOpen (parallel_port.h) loads inpoutx64.dll once and checks its driver runs; the port's
// address is the descriptor. EINVAL for a name that is no port; ENOENT when there is no
// inpoutx64.dll, ENOEXEC when the one found cannot serve (a 32-bit DLL), EACCES when its driver
// is not open (parportDriverText says what to do about each). Writes never fail.
const char *parportDriverText(int error);
// The message for ppdevOpen's failures of the driver: what to install, and where; nullptr for
// the others.

#endif
