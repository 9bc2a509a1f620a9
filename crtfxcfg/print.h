// Numbers on the console, formatted here: the core has no library to do it.
#ifndef CRTFXCFG_PRINT_H
#define CRTFXCFG_PRINT_H

#include <stdint.h>

void printUnsigned(uint32_t value);
// Decimal, no leading blanks or zeros.
void printSigned(int32_t value);
// Decimal with "-" before a negative value.

#endif
