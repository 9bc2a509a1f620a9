// platform/console.h on DOS: standard handles, so that redirection works; CR LF line ends.
#include <stdint.h>

#include "platform/console.h"
#include "platform/dos/dos_internal.h"

namespace {

const uint16_t ChunkSize = 128;
const uint8_t DOS_EXIT = 0x4C;
const char ControlZ = 0x1A;  // end of a DOS text file
bool inputEnded;
const int16_t NoLookahead = -2;
int16_t lookahead = NoLookahead;  // the byte read after a lone CR; -1 is the end of input

void writeChunk(const char *bytes, uint16_t count, uint16_t handle = DOS_STDOUT) {
    DosRegs regs = {dosFunction(DOS_WRITE),
                    handle,
                    count,
                    static_cast<uint16_t>(reinterpret_cast<uintptr_t>(bytes)),
                    0,
                    0,
                    false};
    dosCall(regs);
}

int16_t readInputByte() {
    if (inputEnded) {
        return -1;
    }
    uint8_t byte = 0;
    DosRegs regs = {dosFunction(DOS_READ),
                    DOS_STDIN,
                    1,
                    static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&byte)),
                    0,
                    0,
                    false};
    dosCall(regs);
    if (regs.carry || regs.ax == 0 || byte == ControlZ) {
        inputEnded = true;
        return -1;
    }
    return byte;
}

}  // namespace

void consoleWrite(const char *text) {
    char chunk[ChunkSize];
    uint16_t used = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (used + 2 > ChunkSize) {
            writeChunk(chunk, used);
            used = 0;
        }
        if (*p == '\n') {
            chunk[used++] = '\r';
        }
        chunk[used++] = *p;
    }
    if (used > 0) {
        writeChunk(chunk, used);
    }
}

int16_t consoleReadChar() {
    // Text-mode reading: CR LF becomes LF, and Ctrl-Z ends the input. Any other CR stays a
    // character, as on every other system; the byte read past it waits for the next call.
    int16_t byte = lookahead;
    if (byte != NoLookahead) {
        lookahead = NoLookahead;
    } else {
        byte = readInputByte();
    }
    if (byte != '\r') {
        return byte;
    }
    int16_t next = readInputByte();
    if (next == '\n') {
        return next;
    }
    lookahead = next;
    return byte;
}

void (*dosBeforeExit)() = nullptr;

void exitProgram(int16_t status) {
    if (dosBeforeExit != nullptr) {
        dosBeforeExit();
    }
    if (dosRemoteLinesDropped > 0) {
        // on standard output, where the program's messages go; every end of the program has
        // restored the video mode before it comes here
        char count[8];
        uint16_t at = sizeof count;
        uint16_t value = dosRemoteLinesDropped;
        do {
            count[--at] = static_cast<char>('0' + value % 10);
            value = static_cast<uint16_t>(value / 10);
        } while (value != 0);
        writeChunk(count + at, static_cast<uint16_t>(sizeof count - at));
        const char one[] = " remote line damaged on the line and not carried out\r\n";
        const char many[] = " remote lines damaged on the line and not carried out\r\n";
        if (dosRemoteLinesDropped == 1) {
            writeChunk(one, sizeof one - 1);
        } else {
            writeChunk(many, sizeof many - 1);
        }
    }
    if (dosRetraceByBios) {
        // Not while the stimulus was on the screen: text there would draw into the image.
        const char notice[] =
            "Note: the VGA status register showed no vertical retrace; the "
            "video BIOS timed the palette loads.\r\n";
        writeChunk(notice, sizeof notice - 1, DOS_STDERR);
    }
    DosRegs regs = {dosFunction(DOS_EXIT, static_cast<uint8_t>(status)), 0, 0, 0, 0, 0, false};
    dosCall(regs);
    for (;;) {
    }
}
