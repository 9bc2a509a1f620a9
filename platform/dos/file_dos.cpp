// platform/file.h on DOS: handle functions 3Dh to 42h, one byte per call.
#include <stdint.h>

#include "platform/dos/dos_internal.h"
#include "platform/file.h"

namespace {

const uint8_t DOS_OPEN = 0x3D;
const uint8_t DOS_CLOSE = 0x3E;
const uint8_t DOS_SEEK = 0x42;
const uint8_t OPEN_READ_WRITE = 0x02;
const uint8_t SEEK_FROM_START = 0;
const uint8_t SEEK_FROM_CURRENT = 1;
const uint8_t SEEK_FROM_END = 2;

uint16_t offsetOf(const void *pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

bool seek(FileHandle file, uint8_t origin, uint32_t offset, uint32_t &position) {
    DosRegs regs = {dosFunction(DOS_SEEK, origin),
                    static_cast<uint16_t>(file),
                    static_cast<uint16_t>(offset >> 16),
                    static_cast<uint16_t>(offset & 0xFFFF),
                    0,
                    0,
                    false};
    dosCall(regs);
    position = (static_cast<uint32_t>(regs.dx) << 16) | regs.ax;
    return !regs.carry;
}

}  // namespace

FileHandle fileOpenExisting(const char *name) {
    // Function 3Dh never creates: a missing file is an error.
    DosRegs regs = {dosFunction(DOS_OPEN, OPEN_READ_WRITE), 0, 0, offsetOf(name), 0, 0, false};
    dosCall(regs);
    if (regs.carry) {
        return -1;
    }
    return static_cast<FileHandle>(regs.ax);
}

int32_t fileSize(FileHandle file) {
    uint32_t here = 0;
    uint32_t end = 0;
    uint32_t ignored = 0;
    if (!seek(file, SEEK_FROM_CURRENT, 0, here) || !seek(file, SEEK_FROM_END, 0, end) ||
        !seek(file, SEEK_FROM_START, here, ignored)) {
        return -1;
    }
    return static_cast<int32_t>(end);
}

bool fileSeek(FileHandle file, uint32_t offset) {
    uint32_t position = 0;
    return seek(file, SEEK_FROM_START, offset, position);
}

int16_t fileReadByte(FileHandle file) {
    uint8_t byte = 0;
    DosRegs regs = {
        dosFunction(DOS_READ), static_cast<uint16_t>(file), 1, offsetOf(&byte), 0, 0, false};
    dosCall(regs);
    if (regs.carry || regs.ax != 1) {
        return -1;
    }
    return byte;
}

bool fileWriteByte(FileHandle file, uint8_t value) {
    DosRegs regs = {
        dosFunction(DOS_WRITE), static_cast<uint16_t>(file), 1, offsetOf(&value), 0, 0, false};
    dosCall(regs);
    return !regs.carry && regs.ax == 1;
}

bool fileClose(FileHandle file) {
    DosRegs regs = {dosFunction(DOS_CLOSE), static_cast<uint16_t>(file), 0, 0, 0, 0, false};
    dosCall(regs);
    return !regs.carry;
}
