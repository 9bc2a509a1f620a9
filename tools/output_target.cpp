// A file written beside its place and renamed over it replaces the name, not what it named: a
// device node, a FIFO or a link's target would be lost to a regular file, so none is taken.
#include "tools/output_target.h"

#include <cerrno>
#include <cstring>
#ifdef _WIN32
#include "platform/windows/path_kind.h"
#else
#include <sys/stat.h>
#endif

bool outputTargetReplaceable(const std::string &path, std::string &why) {
#ifdef _WIN32
    switch (windowsPathKind(path)) {
        case PathKind::Nothing:
            return true;  // nothing there yet, or a folder the write itself will name
        case PathKind::File:
            return true;
        case PathKind::Directory:
            why = "it is a directory";
            return false;
        case PathKind::Device:
            why = "it is a device";
            return false;
        case PathKind::Pipe:
            why = "it is a pipe";
            return false;
        case PathKind::Link:
            why = "it is a link or a mount point, not a regular file";
            return false;
        case PathKind::Other:
            break;
    }
    why = "it is not a regular file";
    return false;
#else
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        why = std::strerror(errno);
        return false;
    }
    if (S_ISREG(status.st_mode)) {
        return true;
    }
    why = S_ISLNK(status.st_mode)    ? "it is a symbolic link, not a regular file"
          : S_ISDIR(status.st_mode)  ? "it is a directory"
          : S_ISFIFO(status.st_mode) ? "it is a FIFO"
          : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? "it is a device"
                                                               : "it is not a regular file";
    return false;
#endif
}
