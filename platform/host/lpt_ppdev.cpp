// The pins of the printer port model's data register: Linux ppdev, claimed once, or a plain
// file or FIFO standing in for it (every byte appended, for tests).
#include <errno.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/host/host_internal.h"

namespace {
struct TriggerPins {
    int fd = -1;
    bool ppdev = false;
};
TriggerPins pins;
}  // namespace

bool lptOpenPpdev(const char *path, int &error) {
    lptClose();
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    // ENXIO here: the printer driver (module lp) holds the port
    if (ioctl(fd, PPCLAIM) != 0) {
        error = errno;
        close(fd);
        return false;
    }
    int mode = IEEE1284_MODE_COMPAT;
    ioctl(fd, PPSETMODE, &mode);
    pins.fd = fd;
    pins.ppdev = true;
    return true;
}

bool lptOpenFile(const char *path, int &error) {
    lptClose();
    // O_RDWR so that opening a FIFO does not wait for its reader; a full FIFO never stalls a frame
    int fd = open(path, O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return false;
    }
    pins.fd = fd;
    pins.ppdev = false;
    return true;
}

void lptWrite(uint8_t value) {
    if (pins.fd < 0) {
        return;
    }
    if (pins.ppdev) {
        ioctl(pins.fd, PPWDATA, &value);
    } else {
        ssize_t written = write(pins.fd, &value, 1);
        (void)written;
    }
}

void lptClose() {
    if (pins.fd >= 0) {
        if (pins.ppdev) {
            ioctl(pins.fd, PPRELEASE);
        }
        close(pins.fd);
    }
    pins = TriggerPins{};
}
