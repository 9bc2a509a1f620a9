// crtfxcfg on the host: the same core over standard input, standard output and a real file, so
// that the DOSBox suite can set the real-mode program's transcripts and files beside it.
#include <cstdio>
#include <cstdlib>

#include "crtfxcfg/crtfxcfg.h"
#include "platform/console.h"
#include "platform/file.h"

namespace {
FILE *openFile = nullptr;  // one file at a time, as the seam promises
}

void consoleWrite(const char *text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

int16_t consoleReadChar() {
    int c = std::getchar();
    return c == EOF ? -1 : static_cast<int16_t>(c);
}

void exitProgram(int16_t status) {
    std::fflush(stdout);
    std::exit(status);
}

FileHandle fileOpenExisting(const char *name) {
    openFile = std::fopen(name, "r+b");  // never creates, never truncates
    return openFile == nullptr ? -1 : 1;
}

int32_t fileSize(FileHandle) {
    long here = std::ftell(openFile);
    if (std::fseek(openFile, 0, SEEK_END) != 0) {
        return -1;
    }
    long size = std::ftell(openFile);
    std::fseek(openFile, here, SEEK_SET);
    return static_cast<int32_t>(size);
}

bool fileSeek(FileHandle, uint32_t offset) {
    return std::fseek(openFile, static_cast<long>(offset), SEEK_SET) == 0;
}

int16_t fileReadByte(FileHandle) {
    int c = std::fgetc(openFile);
    return c == EOF ? -1 : static_cast<int16_t>(c);
}

bool fileWriteByte(FileHandle, uint8_t value) {
    bool written = std::fputc(value, openFile) != EOF;
    std::fflush(openFile);  // a following read must see it
    return written;
}

bool fileClose(FileHandle) {
    bool closed = std::fclose(openFile) == 0;
    openFile = nullptr;
    return closed;
}

int main() {
    return crtfxcfgMain();
}
