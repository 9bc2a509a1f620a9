// Files that must reach the disk whole, on a POSIX system: writes and syncs that an
// interruption does not cut short, mkostemp beside the target, rename and then the folder's
// entry synchronised, records opened never to overwrite one.
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/record/file_io.h"

namespace {
// After the rename: the folder's entry on disk too, so that a power cut cannot lose it.
int syncFolderOf(const std::string &path) {
    std::string copy = path;
    const int fd = open(dirname(&copy[0]), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int result = 0;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    const int failure = result != 0 && errno != EINVAL && errno != EROFS ? errno : 0;
    close(fd);
    return failure;
}
}  // namespace

int fileWriteAll(int fd, const char *data, size_t size, size_t *done) {
    if (done != nullptr) {
        *done = 0;
    }
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;  // a signal, not the end of the file
        }
        if (written <= 0) {
            return written < 0 ? errno : ENOSPC;
        }
        data += written;
        size -= static_cast<size_t>(written);
        if (done != nullptr) {
            *done += static_cast<size_t>(written);
        }
    }
    return 0;
}

int fileRewriteAll(int fd, const char *data, size_t size) {
    size_t at = 0;
    while (at < size) {
        const ssize_t written = pwrite(fd, data + at, size - at, static_cast<off_t>(at));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : ENOSPC;
        }
        at += static_cast<size_t>(written);
    }
    return ftruncate(fd, static_cast<off_t>(size)) != 0 ? errno : 0;
}

int fileSyncData(int fd) {
    int result = 0;
    do {
        result = fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result != 0 ? errno : 0;
}

int fileSyncAll(int fd) {
    int result = 0;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result != 0 ? errno : 0;
}

int fileClose(int fd) {
    return close(fd) != 0 ? errno : 0;
}

int recordFileOpen(const std::string &path, std::string &error) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISREG(status.st_mode)) {
            error = "the record " + path +
                    " exists already: a record is never overwritten; name a new file";
            return -1;
        }
        // A device or FIFO: written as it is. A FIFO without a reader is refused, not waited on.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot open the record " + path + ": " + strerror(errno);
            return -1;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create the record " + path + ": " + strerror(errno);
    }
    return fd;
}

void recordWriterThreadPrepare() {
    // A FIFO whose reader went away is a failed write to report, not a signal that ends the run.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Ordinary scheduling, whatever the frame path runs at: a write may wait, a frame may not.
    sched_param ordinary = {};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
    // named, so that top, a debugger and the tests tell it from the others
    pthread_setname_np(pthread_self(), RecordWriterThreadName);
}

bool fileTargetUsable(const std::string &path, std::string &error) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            error = "it is a directory: name a file";
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            error = "it is not a regular file";
            return false;
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        error = strerror(errno);
        return false;
    }
    if (!path.empty() && path.back() == '/') {
        error = "it names a directory: name a file";
        return false;
    }
    std::string copy = path;
    const std::string folder = dirname(&copy[0]);
    if (stat(folder.c_str(), &status) != 0) {
        error = "its folder " + folder + ": " + strerror(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        error = "its folder " + folder + " is not a directory";
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        error = "its folder " + folder + " is not writable: " + strerror(errno);
        return false;
    }
    return true;
}

int fileCreatePartial(const std::string &path, std::string &partialPath) {
    std::string pattern = path + ".XXXXXX";
    int fd = mkostemp(&pattern[0], O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    fchmod(fd, 0644);
    partialPath = pattern;
    return fd;
}

int fileReplace(const std::string &from, const std::string &to, bool *renamed) {
    if (renamed != nullptr) {
        *renamed = false;
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    if (renamed != nullptr) {
        *renamed = true;
    }
    return syncFolderOf(to);
}

void fileRemove(const std::string &path) {
    unlink(path.c_str());
}

int fileOpenForReading(const std::string &path) {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int fileReadAt(int fd, char *data, size_t size, uint64_t offset) {
    return static_cast<int>(pread(fd, data, size, static_cast<off_t>(offset)));
}

bool utcCalendarOf(time_t time, tm &parts) {
    return gmtime_r(&time, &parts) != nullptr;
}

bool localCalendarOf(time_t time, tm &parts, long &utcOffsetSeconds) {
    if (localtime_r(&time, &parts) == nullptr) {
        return false;
    }
    utcOffsetSeconds = parts.tm_gmtoff;
    return true;
}
