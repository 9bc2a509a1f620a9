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
        int fd = _open(candidate.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                       _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            partialPath = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}
