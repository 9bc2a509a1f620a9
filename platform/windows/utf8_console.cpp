// The console shows what the programs write as UTF-8, the process's code page (utf8.manifest);
// the console's own code page comes back at the end, since the console outlives the program.
#include <windows.h>

#include <stdlib.h>

namespace {
UINT savedOutputPage = 0;
UINT savedInputPage = 0;

void restorePages() {
    SetConsoleOutputCP(savedOutputPage);
    SetConsoleCP(savedInputPage);
}

struct Utf8Console {
    Utf8Console() {
        savedOutputPage = GetConsoleOutputCP();
        savedInputPage = GetConsoleCP();
        // 0 without a console (output to a pipe or a file): nothing to change
        if (savedOutputPage != 0 && SetConsoleOutputCP(CP_UTF8) && SetConsoleCP(CP_UTF8)) {
            atexit(restorePages);
        }
    }
};
Utf8Console utf8Console;
}  // namespace
