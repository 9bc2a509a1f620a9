// The serial device behind COM1 on Linux: a tty through termios.
//
//  [X] The line settings (standard rates, data bits, parity with mark and space, stop bits)
//  [X] DTR and RTS as the modem lines (TIOCMBIS / TIOCMBIC); the kernel's own RTS/CTS flow
//      control stays off, the program drives RTS
//  [X] Non-blocking reads; sending through the device
//  [X] A hang-up (a USB adapter pulled) told apart from a quiet line by poll
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <linux/serial.h>

#include "platform/desktop/notices.h"
#include "platform/desktop/serial_device.h"

namespace {
struct SerialDevice {
    int fd = -1;
    std::string path;
    bool modemKnown = false;
    bool dtr = false;
    bool rts = false;
    uint32_t modemChanges = 0;
    bool countsKnown = false;  // the driver keeps line counters (a pseudo-terminal has none)
    bool countsRefused = false;
    uint64_t lostCounted = 0;
};
SerialDevice device;
bool modemErrorReported = false;  // once per run, not once per reopening

struct StandardBaud {
    uint32_t baud;
    speed_t speed;
};
const StandardBaud standardBauds[] = {
    {50, B50},       {75, B75},         {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

speed_t speedFor(uint32_t baud) {
    for (const StandardBaud &standard : standardBauds) {
        if (standard.baud == baud) {
            return standard.speed;
        }
    }
    return B9600;
}

// 0, or the error of the first line that could not be set.
int setModemLines(int fd, bool dtr, bool rts) {
    int raise = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int drop = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (raise != 0 && ioctl(fd, TIOCMBIS, &raise) != 0) {
        return errno;
    }
    if (drop != 0 && ioctl(fd, TIOCMBIC, &drop) != 0) {
        return errno;
    }
    return 0;
}

// Opened without waiting for carrier, raw, the kernel's flow control and hang-up on close off.
int openRawLine(const char *path, int &error) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    termios attributes;
    if (tcgetattr(fd, &attributes) == 0) {
        cfmakeraw(&attributes);
        attributes.c_cflag |= CLOCAL | CREAD;
        attributes.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | HUPCL);
        attributes.c_cc[VMIN] = 0;
        attributes.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &attributes);
    }
    return fd;
}

void applyLine(int fd, const LineSettings &settings, bool breakOn) {
    termios attributes;
    if (tcgetattr(fd, &attributes) == 0) {
        speed_t speed = speedFor(settings.baud);
        cfsetispeed(&attributes, speed);
        cfsetospeed(&attributes, speed);
        attributes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
        const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        attributes.c_cflag |= sizes[settings.dataBits - 5];
        if (settings.stopBits == 2) {
            attributes.c_cflag |= CSTOPB;
        }
        switch (settings.parity) {
            case 'O':
                attributes.c_cflag |= PARENB | PARODD;
                break;
            case 'E':
                attributes.c_cflag |= PARENB;
                break;
            case 'M':
                attributes.c_cflag |= PARENB | CMSPAR | PARODD;
                break;
            case 'S':
                attributes.c_cflag |= PARENB | CMSPAR;
                break;
            default:
                break;
        }
        tcsetattr(fd, TCSANOW, &attributes);
    }
    ioctl(fd, breakOn ? TIOCSBRK : TIOCCBRK);
}
}  // namespace

bool serialDeviceOpen(const char *path) {
    serialDeviceClose();
    int error = 0;
    int fd = openRawLine(path, error);
    if (fd < 0) {
        errno = error;
        return false;
    }
    device = SerialDevice{};
    device.fd = fd;
    device.path = path;
    serialDeviceLost();  // what the counters held before: not this run's
    return true;
}

int serialLineOpen(const char *path, const LineSettings *settings, bool breakOn, bool dtr, bool rts,
                   int &error) {
    int fd = openRawLine(path, error);
    if (fd >= 0) {
        if (settings != nullptr) {
            applyLine(fd, *settings, breakOn);
        }
        setModemLines(fd, dtr, rts);
    }
    return fd;
}

void serialLineClose(int fd) {
    close(fd);
}

// The device opened again off the frame path, its lines already set as the program had them.
void serialDeviceAdopt(int fd, bool dtr, bool rts) {
    serialDeviceClose();
    device.fd = fd;
    device.modemKnown = true;
    device.dtr = dtr;
    device.rts = rts;
    ++device.modemChanges;
    device.countsKnown = false;
    device.countsRefused = false;
    serialDeviceLost();
}

DeviceIdentity serialDeviceIdentity() {
    return deviceIdentityOf(device.fd);
}

bool serialDeviceIsOpen() {
    return device.fd >= 0;
}

void serialDeviceClose() {
    if (device.fd >= 0) {
        close(device.fd);
    }
    device.fd = -1;
}

void serialDeviceApply(const LineSettings &settings, bool breakOn) {
    if (device.fd >= 0) {
        applyLine(device.fd, settings, breakOn);
    }
}

void serialDeviceSetModem(bool dtr, bool rts) {
    if (device.fd < 0 || (device.modemKnown && dtr == device.dtr && rts == device.rts)) {
        return;
    }
    int error = setModemLines(device.fd, dtr, rts);
    if (error != 0 && !modemErrorReported) {
        // a pseudo-terminal has no modem lines; say so once and go on
        hostNotice("the serial device %s does not set DTR/RTS: %s", device.path.c_str(),
                   strerror(error));
        modemErrorReported = true;
    }
    device.modemKnown = true;
    device.dtr = dtr;
    device.rts = rts;
    ++device.modemChanges;
    device.countsKnown = false;
    device.countsRefused = false;
    serialDeviceLost();
}

namespace {
// A hung-up tty reads as empty, like one with nothing waiting: poll tells them apart.
bool deviceHungUp(int &error) {
    pollfd state = {device.fd, POLLIN, 0};
    if (poll(&state, 1, 0) < 0) {
        return false;
    }
    if ((state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        error = (state.revents & POLLNVAL) != 0 ? EBADF : EIO;
        return true;
    }
    return false;
}

bool gone(int error) {
    return error == EIO || error == ENODEV || error == ENXIO || error == EBADF;
}
}  // namespace

int serialDeviceRead(uint8_t *bytes, int most, int &error) {
    if (device.fd < 0 || most <= 0) {
        return 0;
    }
    if (deviceHungUp(error)) {
        return -1;
    }
    ssize_t got = read(device.fd, bytes, static_cast<size_t>(most));
    if (got < 0 && gone(errno)) {
        error = errno;
        return -1;
    }
    return got > 0 ? static_cast<int>(got) : 0;
}

uint32_t serialDeviceLost() {
    if (device.fd < 0 || device.countsRefused) {
        return 0;
    }
    serial_icounter_struct counts = {};
    if (ioctl(device.fd, TIOCGICOUNT, &counts) != 0) {
        device.countsRefused = true;
        return 0;
    }
    // the UART's own overruns and the tty buffer's
    const uint64_t lost = static_cast<uint64_t>(static_cast<uint32_t>(counts.overrun)) +
                          static_cast<uint32_t>(counts.buf_overrun);
    const uint64_t since =
        device.countsKnown && lost >= device.lostCounted ? lost - device.lostCounted : 0;
    device.countsKnown = true;
    device.lostCounted = lost;
    return static_cast<uint32_t>(since);
}

bool serialDeviceWrite(uint8_t byte, int &error) {
    if (device.fd >= 0) {
        ssize_t written = write(device.fd, &byte, 1);
        // a full output buffer loses the byte, as a line without a listener
        if (written < 0 && gone(errno)) {
            error = errno;
            return false;
        }
    }
    return true;
}

void serialDeviceModem(bool &dtr, bool &rts, uint32_t &changes) {
    dtr = device.dtr;
    rts = device.rts;
    changes = device.modemChanges;
}
