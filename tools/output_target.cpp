// A file written beside its place and renamed over it replaces the name, not what it named: a
// device node, a FIFO or a link's target would be lost to a regular file, so none is taken.
#include "tools/output_target.h"

#include <cerrno>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

bool outputTargetReplaceable(const std::string &path, std::string &why) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return true;  // nothing there yet, or a folder the write itself will name
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        why = "it is a link or a mount point, not a regular file";
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        why = "it is a directory";
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        why = "it is a device";
        return false;
    }
    return true;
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
