// The data pins of a real parallel port. One implementation per operating system
// (platform/posix/lpt_ppdev.cpp, platform/windows/parport_inpout.cpp).
#ifndef PLATFORM_DESKTOP_PARALLEL_PORT_H
#define PLATFORM_DESKTOP_PARALLEL_PORT_H

#include <stdint.h>

int ppdevOpen(const char *path, int &error);
// Opens and claims the port once; its descriptor, or -1 with the errno value in error.
bool ppdevWrite(int fd, uint8_t value, int &error);
void ppdevClose(int fd);

#endif
