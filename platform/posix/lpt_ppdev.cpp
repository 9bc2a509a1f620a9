// The data pins of a real parallel port through Linux ppdev, claimed once for the whole run.
#include <errno.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/desktop/parallel_port.h"

int ppdevOpen(const char *path, int &error) {
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // ENXIO here: the printer driver (module lp) holds the port
    if (ioctl(fd, PPCLAIM) != 0) {
        error = errno;
        close(fd);
        return -1;
    }
    int mode = IEEE1284_MODE_COMPAT;
    ioctl(fd, PPSETMODE, &mode);
    return fd;
}

bool ppdevWrite(int fd, uint8_t value, int &error) {
    if (ioctl(fd, PPWDATA, &value) != 0) {
        error = errno;
        return false;
    }
    return true;
}

void ppdevClose(int fd) {
    if (fd >= 0) {
        ioctl(fd, PPRELEASE);
        close(fd);
    }
}
