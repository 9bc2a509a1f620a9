// Files that must reach the disk whole, on Windows: binary descriptors of the C library,
// FlushFileBuffers (durable_file.h) for their data, MoveFileEx for the report's replacement.
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/record/file_io.h"
#include "platform/windows/durable_file.h"
#include "platform/windows/path_kind.h"

int fileWriteAll(int fd, const char *data, size_t size, size_t *done) {
    if (done != nullptr) {
        *done = 0;
    }
    while (size > 0) {
        const unsigned piece = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
        int written = _write(fd, data, piece);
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
    if (_lseeki64(fd, 0, SEEK_SET) < 0) {
        return errno;
    }
    const int failure = fileWriteAll(fd, data, size);
    if (failure != 0) {
        return failure;
    }
    return _chsize_s(fd, static_cast<int64_t>(size));
}

int fileSyncData(int fd) {
    return durableSync(fd);
}

int fileSyncAll(int fd) {
    return durableSync(fd);
}

int fileClose(int fd) {
    return _close(fd) != 0 ? errno : 0;
}

int recordFileOpen(const std::string &path, std::string &error) {
    struct _stat64 status;
    if (_stat64(path.c_str(), &status) == 0 && (status.st_mode & _S_IFREG) != 0) {
        error = "the record " + path +
                " exists already: a record is never overwritten; name a new file";
        return -1;
    }
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        error = "cannot create the record " + path + ": " + strerror(errno);
    }
    return fd;
}

void recordWriterThreadPrepare() {
    // ordinary priority, whatever the frame thread runs at: a write may wait, a frame may not
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

bool fileTargetUsable(const std::string &path, std::string &error) {
    // a device or a pipe would take the report's partial file and then refuse its rename, at
    // the run's end; a link is replaced as on Linux
    const PathKind kind = windowsPathKind(path);
    if (kind == PathKind::Device || kind == PathKind::Pipe || kind == PathKind::Other) {
        error = "it is not a regular file";
        return false;
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            error = "it is a directory: name a file";
            return false;
        }
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            error = "it is read-only";
            return false;
        }
    }
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) {
        error = "it names a directory: name a file";
        return false;
    }
    // the folder is tried by making the partial file there at the start (fileCreatePartial)
    return true;
}

int fileCreatePartial(const std::string &path, std::string &partialPath) {
    return durableCreatePartial(path, partialPath);
}

int fileReplace(const std::string &from, const std::string &to, bool *renamed) {
    // the name is written through with the move itself: no later step can fail
    const int failure = durableReplace(from.c_str(), to.c_str());
    if (renamed != nullptr) {
        *renamed = failure == 0;
    }
    return failure;
}

void fileRemove(const std::string &path) {
    _unlink(path.c_str());
}

int fileOpenForReading(const std::string &path) {
    return _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int fileReadAt(int fd, char *data, size_t size, uint64_t offset) {
    const int64_t was = _lseeki64(fd, 0, SEEK_CUR);
    if (was < 0 || _lseeki64(fd, static_cast<int64_t>(offset), SEEK_SET) < 0) {
        return -1;
    }
    const int got = _read(fd, data, static_cast<unsigned>(size));
    _lseeki64(fd, was, SEEK_SET);
    return got;
}

bool utcCalendarOf(time_t time, tm &parts) {
    return gmtime_s(&parts, &time) == 0;
}

bool localCalendarOf(time_t time, tm &parts, long &utcOffsetSeconds) {
    if (localtime_s(&parts, &time) != 0) {
        return false;
    }
    tm copy = parts;
    utcOffsetSeconds = static_cast<long>(_mkgmtime(&copy) - time);
    return true;
}
