#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>

#include "platform/windows/com_port.h"
#include "platform/windows/durable_file.h"

int durableSync(int fd) {
    // the C library hands its Win32 handle out as an integer
    HANDLE handle =
        reinterpret_cast<HANDLE>(_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
    if (handle == INVALID_HANDLE_VALUE) {
        return EBADF;
    }
    return FlushFileBuffers(handle) ? 0 : errnoFromWindowsError(GetLastError());
}

int durableReplace(const char *from, const char *to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    DWORD code = GetLastError();
    return code == ERROR_ACCESS_DENIED ? EACCES : errnoFromWindowsError(code);
}

int durableCreatePartial(const std::string &path, std::string &partialPath) {
    // process and tick make the name; O_EXCL makes sure it is a new file
    unsigned seed = static_cast<unsigned>(GetCurrentProcessId() * 2654435761u ^ GetTickCount());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[8];
        snprintf(suffix, sizeof suffix, ".%06x",
                 (seed + static_cast<unsigned>(attempt) * 7919u) & 0xFFFFFFu);
        std::string candidate = path + suffix;
        // shared for deletion: a second Ctrl-C that ends the process at once removes it while
        // it is still open (console_events.h)
        HANDLE handle = CreateFileA(candidate.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
                continue;
            }
            errno = code == ERROR_ACCESS_DENIED ? EACCES : errnoFromWindowsError(code);
            return -1;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(handle);
            DeleteFileA(candidate.c_str());
            errno = EMFILE;
            return -1;
        }
        partialPath = candidate;
        return fd;
    }
    errno = EEXIST;
    return -1;
}
