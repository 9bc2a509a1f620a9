// The COM port module on a port Wine maps to a pseudo-terminal (com_port_test.py drives the
// other side): open, line settings, modem lines, bytes both ways, the port lost and back.
//
// usage: com_port_probe PORT; prints one line per step.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "platform/windows/com_port.h"

void hostNotice(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printf("notice: ");
    vprintf(format, arguments);
    printf("\n");
    fflush(stdout);
    va_end(arguments);
}

namespace {
const DWORD WaitMs = 60000;  // bounded: the other side answers within a few ms when it can

void say(const char *text) {
    printf("%s\n", text);
    fflush(stdout);
}

void send(const char *text) {
    int error = 0;
    for (const char *at = text; *at != '\0'; ++at) {
        if (!serialDeviceWrite(static_cast<uint8_t>(*at), error)) {
            printf("write failed: %s\n", strerror(error));
            exit(1);
        }
    }
}

// Polls, as the frame loop does, until the text arrived; false when the port went away.
bool receive(const char *text, int &error) {
    std::string got;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < WaitMs) {
        uint8_t bytes[64];
        int count = serialDeviceRead(bytes, sizeof bytes, error);
        if (count < 0) {
            return false;
        }
        got.append(reinterpret_cast<char *>(bytes), static_cast<size_t>(count));
        if (got.find(text) != std::string::npos) {
            return true;
        }
        Sleep(1);
    }
    printf("timed out waiting for %s, got %s\n", text, got.c_str());
    exit(1);
}
}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        say("usage: com_port_probe PORT");
        return 2;
    }
    if (!serialDeviceOpen(argv[1])) {
        printf("cannot open %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    say("open");
    serialDeviceApply(LineSettings{9600, 8, 'N', 1}, false);
    serialDeviceSetModem(true, true);
    serialDeviceSetModem(false, true);
    send("ping\n");
    int error = 0;
    if (!receive("pong", error)) {
        printf("lost before the answer: %s\n", strerror(error));
        return 1;
    }
    say("received pong");
    // the other side hangs up: the next reads say so
    DWORD start = GetTickCount();
    uint8_t byte = 0;
    while (serialDeviceRead(&byte, 1, error) >= 0) {
        if (GetTickCount() - start > WaitMs) {
            say("the hang-up was never seen");
            return 1;
        }
        Sleep(1);
    }
    printf("lost: %s\n", strerror(error));
    fflush(stdout);
    serialDeviceClose();
    // and the same name again, as the run reopens a device that went away
    start = GetTickCount();
    while (!serialDeviceOpen(argv[1])) {
        if (GetTickCount() - start > WaitMs) {
            printf("never back: %s\n", strerror(errno));
            return 1;
        }
        Sleep(20);
    }
    serialDeviceApply(LineSettings{115200, 7, 'E', 2}, false);
    send("again\n");
    say("back");
    serialDeviceClose();
    return 0;
}
