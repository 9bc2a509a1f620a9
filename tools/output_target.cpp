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
    // A name Windows keeps for a device (NUL, CON, COM1, also with an extension or a folder
    // before it) is one wherever it is written, and some of them cannot even be opened to look.
    char full[1024];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length > 0 && length < sizeof full && std::strncmp(full, "\\\\.\\", 4) == 0) {
        why = "it is a device";
        return false;
    }
    // opened for nothing but a look: only the handle tells a pipe or a link from a file
    const HANDLE handle = CreateFileA(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return true;  // nothing there yet, or a folder the write itself will name
        }
        // one that cannot be opened even to look (held, or closed to us) is judged by its
        // attributes: a plain file's replacing then fails as a write, and says why
        const DWORD attributes = GetFileAttributesA(path.c_str());
        const DWORD notPlain =
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & notPlain) == 0) {
            return true;
        }
        why = "it is not a regular file";
        return false;
    }
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    if (type == FILE_TYPE_CHAR) {
        why = "it is a device";
        return false;
    }
    if (type == FILE_TYPE_PIPE) {
        why = "it is a pipe";
        return false;
    }
    if (!known) {
        why = "it is not a regular file";
        return false;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        why = "it is a link or a mount point, not a regular file";
        return false;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        why = "it is a directory";
        return false;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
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
