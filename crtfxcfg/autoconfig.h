// Automatic configuration of all sixteen records from the monitor's limits, and the exact
// quotients that the timing editor shares with it.
#ifndef CRTFXCFG_AUTOCONFIG_H
#define CRTFXCFG_AUTOCONFIG_H

#include <stdint.h>

void autoConfigure();
// Main menu answer 23: asks the maximum horizontal scan rate and refresh rate, then gives every
// record the refresh rate and pixel clock they allow.
void configureMode(uint16_t slot, uint16_t limit, int32_t scanRate);
// One record: its timing loaded, RefreshRate and PixelClock replaced, the record stored.

uint16_t scanRefreshRate(int32_t scanRate, uint16_t verticalTotal);
// R in 0.01 Hz: scanRate / verticalTotal rounded to a 64-bit significand (nearest, ties to
// even), times 100 rounded the same way, truncated toward zero; the low 16 bits. 0 when
// verticalTotal is 0.
uint32_t pixelClockQuotient(uint16_t refreshRate, uint16_t horizontalTotal, uint16_t verticalTotal);
// P: floor(refreshRate x horizontalTotal x verticalTotal / 100) from the 48-bit product; the
// low 32 bits.
uint32_t refreshQuotient(uint32_t pixelClock, uint16_t horizontalTotal, uint16_t verticalTotal);
// Q: floor(pixelClock / (horizontalTotal x verticalTotal)); 0 when either total is 0.

#endif
