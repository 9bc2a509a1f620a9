// The trigger outputs' devices on Linux: a serial trigger interface through termios, a plain
// file or FIFO, and what to do when one cannot be opened.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/desktop/trigger_devices.h"

namespace {
struct BaudRate {
    uint32_t baud;
    speed_t speed;
};
const BaudRate baudRates[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

speed_t speedOf(uint32_t baud) {
    for (const BaudRate &rate : baudRates) {
        if (rate.baud == baud) {
            return rate.speed;
        }
    }
    return B115200;
}
}  // namespace

// The interface as a plain byte pipe: 8N1, no flow control, no echo, no line discipline.
int triggerSerialOpen(const char *path, uint32_t baud, int &error) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    termios line;
    if (tcgetattr(fd, &line) != 0) {
        error = errno;  // ENOTTY: not a serial device
        close(fd);
        return -1;
    }
    cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | HUPCL);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    cfsetispeed(&line, speedOf(baud));
    cfsetospeed(&line, speedOf(baud));
    if (tcsetattr(fd, TCSANOW, &line) != 0) {
        error = errno;
        close(fd);
        return -1;
    }
    return fd;
}

bool triggerSerialHungUp(int fd) {
    pollfd state = {fd, POLLOUT, 0};
    return poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// A FIFO is opened for writing only, without waiting: with no reader that fails (ENXIO), and a
// reader that goes away later shows as EPIPE instead of bytes piling up unread.
int triggerFileOpen(const char *path, int &error) {
    struct stat status;
    bool fifo = stat(path, &status) == 0 && S_ISFIFO(status.st_mode);
    int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | (fifo ? 0 : O_CREAT | O_APPEND);
    int fd = open(path, flags, 0644);
    if (fd < 0) {
        error = errno;
    }
    return fd;
}

bool triggerDeviceWrite(int fd, uint8_t value, int &error) {
    ssize_t written = 0;
    do {
        written = write(fd, &value, 1);
    } while (written < 0 && errno == EINTR);
    if (written == 1) {
        return true;
    }
    error = written < 0 ? errno : EAGAIN;
    return false;
}

void triggerDeviceClose(int fd) {
    close(fd);
}

bool triggerDeviceGone(int error) {
    return error == EPIPE || error == EIO || error == ENODEV || error == ENXIO || error == EBADF ||
           error == ESHUTDOWN;
}

const char *triggerDeviceHint(TriggerKind kind, int error) {
    if (kind == TriggerParport && error == ENXIO) {
        return " (the printer driver holds the port: unload the module lp)";
    }
    if (error == EACCES) {
        return kind == TriggerParport ? " (join the group lp)" : " (join the group dialout)";
    }
    if (kind == TriggerSerial && error == ENOTTY) {
        return " (not a serial device)";
    }
    if (kind == TriggerFile && error == ENXIO) {
        return " (a FIFO with no reader)";
    }
    return "";
}

const char *triggerDeviceExamples() {
    return "--parport=/dev/parport0 or --trigger-serial=/dev/ttyACM0";
}
