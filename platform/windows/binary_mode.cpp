// Every file of a Windows program in binary mode, the standard streams included: mingw's C
// library opens in text mode by default, where a read stops at byte 1Ah and a written 0Ah
// becomes 0Dh 0Ah. The runtime's default is set in the C library itself (mingw's binmode.o sets
// only the program's copy of it, which fopen does not read), the standard streams one by one.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

namespace {
struct BinaryMode {
    BinaryMode() {
        *__p__fmode() = _O_BINARY;
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
};
// Before the constructors of other files: their streams open after this.
__attribute__((init_priority(101))) BinaryMode binaryMode;
}  // namespace
