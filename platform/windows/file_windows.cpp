// platform/file.h over Win32 file handles: no C library in between, so no text mode and no
// buffer; a refused write is known at once and a later read sees every accepted byte.
#include <windows.h>

#include "platform/file.h"

namespace {
// The seam's handles are small numbers: slots of a table of Win32 handles.
const int Slots = 8;
HANDLE slots[Slots] = {};

HANDLE handleOf(FileHandle file) {
    if (file < 0 || file >= Slots || slots[file] == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    return slots[file];
}
}  // namespace

FileHandle fileOpenExisting(const char *name) {
    int slot = 0;
    while (slot < Slots && slots[slot] != nullptr) {
        ++slot;
    }
    if (slot == Slots) {
        return -1;
    }
    // The read-only attribute refuses the file whoever runs the program, as DOS does (an
    // administrator's write access, or Wine's as root, would pass it over).
    DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return -1;
    }
    // OPEN_EXISTING: a missing file stays missing.
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return -1;
    }
    slots[slot] = handle;
    return static_cast<FileHandle>(slot);
}

int32_t fileSize(FileHandle file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handleOf(file), &size) || size.QuadPart > INT32_MAX) {
        return -1;
    }
    return static_cast<int32_t>(size.QuadPart);
}

bool fileSeek(FileHandle file, uint32_t offset) {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER now;
    return SetFilePointerEx(handleOf(file), distance, &now, FILE_BEGIN) &&
           now.QuadPart == static_cast<LONGLONG>(offset);
}

int16_t fileReadByte(FileHandle file) {
    unsigned char byte = 0;
    DWORD got = 0;
    if (!ReadFile(handleOf(file), &byte, 1, &got, nullptr) || got != 1) {
        return -1;
    }
    return byte;
}

bool fileWriteByte(FileHandle file, uint8_t value) {
    DWORD written = 0;
    return WriteFile(handleOf(file), &value, 1, &written, nullptr) && written == 1;
}

bool fileClose(FileHandle file) {
    HANDLE handle = handleOf(file);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    slots[file] = nullptr;
    // Writes went to the system one by one; FlushFileBuffers would only add a wait on every run.
    return CloseHandle(handle) != 0;
}
