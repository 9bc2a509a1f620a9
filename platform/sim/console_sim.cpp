// Simulated console and process: output captured (and optionally echoed), input scripted,
// exit turned into an exception so that the test process goes on.
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_internal.h"

namespace {
struct SimConsole {
    std::string output;
    std::string input;
    size_t inputPosition = 0;
    bool echo = false;
};
SimConsole console;
}  // namespace

void simConsoleReset(bool echo) {
    console = SimConsole{};
    console.echo = echo;
}

void consoleWrite(const char *text) {
    console.output += text;
    if (console.echo) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
}

int16_t consoleReadChar() {
    if (console.inputPosition >= console.input.size()) {
        return -1;
    }
    return static_cast<uint8_t>(console.input[console.inputPosition++]);
}

void exitProgram(int16_t status) {
    throw SimExit{status};
}

void simSetConsoleInput(const std::string &text) {
    console.input = text;
    console.inputPosition = 0;
}

const std::string &simConsoleOutput() {
    return console.output;
}

int simRunProgram(int (*entry)(int, char **), const std::vector<std::string> &arguments) {
    std::vector<std::string> storage(arguments);
    std::vector<char *> argv;
    argv.reserve(storage.size() + 1);
    for (std::string &argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // on every way out, a hang and a fault included
    struct TriggerAtRest {
        ~TriggerAtRest() { simTriggerRest(); }
    } atRest;
    try {
        return entry(static_cast<int>(storage.size()), argv.data());
    } catch (const SimExit &exit) {
        return exit.status;
    }
}
