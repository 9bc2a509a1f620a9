// The block routines of runtime.cpp, for real-mode code that calls them by name.
#ifndef PLATFORM_DOS_RUNTIME_H
#define PLATFORM_DOS_RUNTIME_H

#include <stddef.h>

extern "C" {
void *memcpy(void *destination, const void *source, size_t count);
void *memmove(void *destination, const void *source, size_t count);
void *memset(void *destination, int value, size_t count);
int memcmp(const void *left, const void *right, size_t count);
}

#endif
