// platform/console.h over POSIX standard input and output: unbuffered, so that every prompt is
// on the terminal before a read waits.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/console.h"

void consoleWrite(const char *text) {
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t written = write(STDOUT_FILENO, text, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // a closed pipe: the dialogue goes on without a listener
        }
        text += written;
        left -= static_cast<size_t>(written);
    }
}

int16_t consoleReadChar() {
    unsigned char byte = 0;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

void exitProgram(int16_t status) {
    // exit, not _exit: what the platform registered with atexit still runs.
    exit(status);
}
