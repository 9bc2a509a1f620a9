// The COM port module on a port Wine maps to a pseudo-terminal (com_port_test.py drives the
// other side): open, line settings, modem lines, bytes both ways, the port lost and back.
//
// usage: com_port_probe PORT        COM1's device: prints one line per step
//        com_port_probe --trigger PORT   the serial trigger interface: bytes out, then gone
#include <errno.h>
#include <io.h>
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

// Every byte value that a text mode would touch, then waits for the other side to hang up.
int trigger(const char *name) {
    int error = 0;
    int fd = comPortOpenTrigger(name, 115200, error);
    if (fd < 0) {
        printf("cannot open %s: %s\n", name, strerror(error));
        return 1;
    }
    say("open");
    if (comPortGone(fd)) {
        say("gone at once");
        return 1;
    }
    // the descriptor's port by its name: its own identity, the same under either spelling
    std::string opened;
    const auto same = [](const DeviceIdentity &a, const DeviceIdentity &b) {
        return a.known && b.known && a.number == b.number && a.filesystem == b.filesystem;
    };
    // the C library hands its Win32 handle out as an integer
    void *handle =
        reinterpret_cast<void *>(_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
    if (!comPortNameOf(handle, opened) ||
        !same(comPortIdentity(opened.c_str()),
              comPortIdentity((std::string("\\\\.\\") + name).c_str())) ||
        same(comPortIdentity(opened.c_str()), comPortIdentity("COM1"))) {
        printf("identity: not its own (%s)\n", opened.c_str());
        return 1;
    }
    say("identity its own");
    const unsigned char bytes[] = {0x00, 0x1A, 0x0A, 0x0D, 0xFF, 0x0A};
    for (unsigned char byte : bytes) {
        if (_write(fd, &byte, 1) != 1) {
            printf("write failed: %s\n", strerror(errno));
            return 1;
        }
    }
    say("sent");
    for (DWORD start = GetTickCount(); !comPortGone(fd);) {
        if (GetTickCount() - start > WaitMs) {
            say("the hang-up was never seen");
            return 1;
        }
        Sleep(1);
    }
    say("gone");
    _close(fd);
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "--trigger") == 0) {
        return trigger(argv[2]);
    }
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
