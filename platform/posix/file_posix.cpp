// platform/file.h over POSIX open/lseek/read/write: no buffer of its own, so a refused write
// is known at once and a later read sees every accepted byte.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"

FileHandle fileOpenExisting(const char *name) {
    // No O_CREAT: a missing file stays missing. O_RDWR fails on a file the user may not write.
    int fd = open(name, O_RDWR | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    struct stat status;
    // No write bit at all is read-only for every user, root included, as DOS's attribute is.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || fd > INT16_MAX ||
        (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        close(fd);
        return -1;
    }
    return static_cast<FileHandle>(fd);
}

int32_t fileSize(FileHandle file) {
    struct stat status;
    if (fstat(file, &status) != 0 || status.st_size > INT32_MAX) {
        return -1;
    }
    return static_cast<int32_t>(status.st_size);
}

bool fileSeek(FileHandle file, uint32_t offset) {
    return lseek(file, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

int16_t fileReadByte(FileHandle file) {
    unsigned char byte = 0;
    for (;;) {
        ssize_t got = read(file, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

bool fileWriteByte(FileHandle file, uint8_t value) {
    for (;;) {
        ssize_t written = write(file, &value, 1);
        if (written == 1) {
            return true;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

bool fileClose(FileHandle file) {
    // Writes went to the system one by one; fsync would only add a wait on every run.
    return close(file) == 0;
}
