// Arbitrary argument vectors for patrev: the input, split at 0 bytes, is the argument list.
// Either the usage text ends the run with status 1, possibly after one of the value messages,
// or the run starts; a started run ends with Escape at its first frame and status 0 (or with
// a documented start-up failure: no mode of that resolution, an illegal pattern type).
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "tests/hardening/observed_run.h"
#include "tests/hardening/patrev_model.h"

namespace {

const size_t MaxArguments = 24;

[[noreturn]] void fail(const char *what, const std::string &output) {
    std::fprintf(stderr, "invariant broken: %s\noutput: [%s]\n", what, output.c_str());
    std::abort();
}

bool endsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), std::string::npos, tail) == 0;
}

bool isValueMessage(const std::string &text) {
    return text == "Error: Wrong value assigned to pattern size !\n\n" ||
           text == "Error: Wrong value assigned to period !\n\n" ||
           text == "Error: Wrong value assigned to onsetwidth !\n\n";
}

bool isIllegalPatternMessage(const std::string &text) {
    const std::string prefix = "Illegal pattern type: ";
    if (text.rfind(prefix, 0) != 0 || text.back() != '\n') {
        return false;
    }
    const std::string number = text.substr(prefix.size(), text.size() - prefix.size() - 1);
    size_t i = number.size() > 0 && number[0] == '-' ? 1 : 0;
    if (i == number.size()) {
        return false;
    }
    for (; i < number.size(); ++i) {
        if (number[i] < '0' || number[i] > '9') {
            return false;
        }
    }
    const long value = std::strtol(number.c_str(), nullptr, 10);
    return value < 0 || value > 7;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> arguments;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty() || arguments.empty()) {
        arguments.push_back(current);
    }
    if (arguments.size() > MaxArguments) {
        return 0;
    }
    // The full default mode list: the resolutions a command line can ask for.
    SimConfig config;
    config.pixelWriteNs = 10;
    config.logPorts = false;
    simReset(config);
    bool started = false;
    simAtLoads(1, [&started] {
        started = true;
        simPressKey(EscapeByte);
    });
    int status = 0;
    try {
        status = runObserved(arguments);
    } catch (const SimHang &hang) {
        fail("the program stopped answering", simConsoleOutput());
    }
    const std::string &out = simConsoleOutput();
    if (status == 0) {
        // Escape at the first frame: the two start-up loads, no frame.
        if (!started || !out.empty() || simPaletteLoads() != 2 || simOutOfFrameWrites() != 0) {
            fail("a run that started did not end cleanly at Escape", out);
        }
        const PatternSetup &s = observedSetup;
        if (s.size < 1 || s.size > 250 || s.period < 1 || s.period > 250 ||
            (s.mode == 1 && (s.onsetwidth < 1 || s.onsetwidth > s.period / 2))) {
            fail("a run started with values the checks refuse", out);
        }
        return 0;
    }
    if (status != 1) {
        fail("exit status other than 0 and 1", out);
    }
    if (!started) {
        // Refused before anything ran: the usage text, after at most one value message; or
        // no mode of the asked resolution.
        if (out == usageText() || out == "Attemp to switch to non-supported video mode\n") {
            return 0;
        }
        if (endsWith(out, usageText()) &&
            isValueMessage(out.substr(0, out.size() - usageText().size()))) {
            return 0;
        }
    } else if (endsWith(out, usageText()) &&
               isIllegalPatternMessage(out.substr(0, out.size() - usageText().size())) &&
               (observedSetup.pattern < 0 || observedSetup.pattern > 7)) {
        return 0;  // the first draw refused the pattern type
    }
    fail("status 1 without the usage text or a documented start-up message", out);
}
