#include "platform/windows/path_kind.h"

#include <windows.h>

#include <cstring>

PathKind windowsPathKind(const std::string &path) {
    // a device's name is one wherever it is written, and some (CON) cannot even be opened to
    // look: the full path Windows makes of it says so
    char full[1024];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length > 0 && length < sizeof full && std::strncmp(full, "\\\\.\\", 4) == 0) {
        return PathKind::Device;
    }
    // opened for nothing but a look: only the handle tells a pipe or a link from a file
    const HANDLE handle = CreateFileA(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return PathKind::Nothing;
        }
        // one that cannot be opened even to look (held, or closed to us) goes by its attributes:
        // a plain file's replacing then fails as a write, and says why
        const DWORD attributes = GetFileAttributesA(path.c_str());
        const DWORD notPlain =
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & notPlain) == 0
                   ? PathKind::File
                   : PathKind::Other;
    }
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    if (type == FILE_TYPE_CHAR) {
        return PathKind::Device;
    }
    if (type == FILE_TYPE_PIPE) {
        return PathKind::Pipe;
    }
    if (!known) {
        return PathKind::Other;
    }
    const DWORD attributes = information.dwFileAttributes;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PathKind::Link
           : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? PathKind::Directory
           : (attributes & FILE_ATTRIBUTE_DEVICE) != 0      ? PathKind::Device
                                                            : PathKind::File;
}
