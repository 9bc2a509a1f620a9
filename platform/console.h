// The console and process seam, shared by both programs: text out, characters in, exit.
//
// Output is unbuffered from the caller's side: everything written is on the console before
// the next read waits for the user. The platform writes the line ends its system expects
// ("\n" in the core becomes CR LF on DOS).
#ifndef PLATFORM_CONSOLE_H
#define PLATFORM_CONSOLE_H

#include <stddef.h>
#include <stdint.h>

void consoleWrite(const char *text);
// Writes a zero-terminated text to standard output.

int16_t consoleReadChar();
// The next byte of standard input, 0 to 255, or -1 at the end of input.

[[noreturn]] void exitProgram(int16_t status);
// Ends the program with this exit status. Nothing is unwound.

#endif
