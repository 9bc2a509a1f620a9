// patrev-sim: the real patrev on the simulated PC, scripted from the command line, headless.
//
// Its own options come first, each value after a blank or an "="; "--" separates them from
// patrev's arguments, which reach patrev's entry untouched. Exit status: patrev's own (0 or 1),
// 2 for a bad runner option, a picture that could not be written or an event the run never
// reached, 3 when the simulated run hangs; a replay adds 4 (it differs from its record) and 5
// (the record is cut off).
#include <png.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "patrev/settings.h"
#include "patrev_version.h"
#include "platform/pc_hardware.h"
#include "platform/sim/sim.h"
#include "tools/sim_session.h"

namespace {

const int StatusRunnerError = 2;
const int StatusHang = 3;
const int StatusReplayDiffers = 4;
const int StatusRecordCut = 5;
const uint32_t DefaultFrames = 300;
const uint8_t EscapeKey = 27;
const uint64_t StallNs = 3600ull * 1000000000ull;

const char helpText[] =
    "Usage: patrev-sim [OPTIONS] [-- PATREV-ARGUMENTS...]\n"
    "\n"
    "Runs patrev on a simulated PC: a VBE BIOS with video memory and DAC, 16550 UARTs, the\n"
    "printer port, a keyboard queue and a virtual clock. Everything after \"--\" is passed to\n"
    "patrev unchanged. Frames are counted in palette loads: patrev loads one palette per\n"
    "displayed frame, two of them at start-up before the first draw, so the pattern is on the\n"
    "screen from load 3 on (with -period 100: loads 3 to 102 phase 0, 103 to 202 phase 1).\n"
    "An option's value follows it as the next argument or after \"=\" (--frames=10).\n"
    "\n"
    "patrev reads its own arguments as it does on DOS: -width alone keeps the height 768\n"
    "(-width 800 asks for 800x768 and is refused: give -height too). Values are C integers:\n"
    "060 is octal 48, 0x20 is 32, 08 is 0. -help, a misspelt or too short option and a\n"
    "stray argument print only the usage text, with status 1. The usage text's defaults\n"
    "(60, 10) are not those in force (size 45, onset width 4). -mode 2 times onset/offset\n"
    "with the reversal palettes. \"Non existing port !\" ends without a line end.\n"
    "\n"
    "Script:\n"
    "  --frames N          press Escape once N palette loads have completed (default 300)\n"
    "  --at N:EVENT        do EVENT once N palette loads have completed (0 = before start);\n"
    "                      repeatable; events of the same N happen in the order given, and\n"
    "                      before the Escape of --frames N. An event the run never reaches\n"
    "                      (N past the end) is an error, status 2. EVENT is one of:\n"
    "    key:C             press the key of the one character C\n"
    "    key:esc           press Escape\n"
    "    key:#NNN          press the key of byte value NNN (decimal, 0 to 255)\n"
    "    key:ext:HH        press an extended key: patrev reads 0, then scan code HH (hex)\n"
    "    serial:TEXT       TEXT starts arriving on COM1's line at the line speed (9600 baud),\n"
    "                      after any bytes still queued; escapes \\r \\n \\\\ \\xHH. Bytes the\n"
    "                      UART's FIFO has no room for are lost, as on a PC; a line that lost\n"
    "                      bytes is not carried out and is named on standard error at the end\n"
    "    indices:FILE      write the current mode's frame as a binary PGM (P5): one byte per\n"
    "                      pixel, the colour index in video memory\n"
    "    screen:FILE       write what the viewer sees as a PNG: the colour indices through\n"
    "                      the DAC, 6-bit values scaled to 8 bits\n"
    "  --log FILE          write one line per palette load and per write to port 378h, in\n"
    "                      the order they happen:\n"
    "                        load FRAME TIME_US r0 g0 b0 r1 g1 b1 r2 g2 b2 r3 g3 b3 r4 g4 b4\n"
    "                        lpt FRAME TIME_US VALUE\n"
    "                      FRAME = palette loads completed so far (the load itself counted),\n"
    "                      TIME_US = simulated microseconds since start, r g b = the DAC's\n"
    "                      6-bit entries 0 to 4 after the load, VALUE = the byte, decimal\n"
    "\n"
    "Session records:\n"
    "  --record FILE       write a record of the run: the machine, patrev's arguments, every\n"
    "                      key byte and serial byte patrev read, every load and lpt line as\n"
    "                      --log gives them, a hash of the picture after each draw\n"
    "                      (docs/record.md). An existing file is not overwritten.\n"
    "  --replay FILE       run patrev as the record says (plain or gzip-compressed): its\n"
    "                      arguments, its machine, its inputs at their frames and serial reads,\n"
    "                      no Escape of --frames. Every load, lpt and picture line is checked\n"
    "                      against the record, TIME_US aside; the first that differs is named\n"
    "                      and the run stops. --frames N stops the replay\n"
    "                      after N palette loads; --at N:screen: and N:indices: give the\n"
    "                      pictures of frame N. Status: patrev's when all is equal, 4 when\n"
    "                      the replay differs, 5 when the record is cut off (replayed to its\n"
    "                      last complete line), 2 for a malformed record or a newer format.\n"
    "\n"
    "Machine:\n"
    "  --no-vbe            the video BIOS has no VBE\n"
    "  --modes LIST        the VBE mode list, in place of the default one; LIST is\n"
    "                      NUM:WxHxD[/G],... with NUM the mode number (hex), W x H the\n"
    "                      resolution, D the depth (4 planar; 8 packed pixel; 15, 16, 24, 32\n"
    "                      direct colour) and G the window granularity in KB (default 64),\n"
    "                      e.g. 101:640x480x8,103:800x600x8,105:1024x768x8/4\n"
    "  --com LIST          the BIOS table of COM1 to COM4: four hex base addresses, 0 for an\n"
    "                      absent port, at most FFF8 (default 3F8,2F8,0,0)\n"
    "  --refresh HZ        vertical refresh rate, 1 to 1000 (default 60)\n"
    "  --pixel-ns NS       simulated cost of one pixel write in nanoseconds (default 100)\n"
    "  --rts-flow on|off   whether the sender on COM1's line stops while RTS is down\n"
    "                      (default on)\n"
    "  --version           the version\n"
    "  --help              this text\n"
    "\n"
    "patrev's console output goes to standard output. Exit status: patrev's (0 normal end,\n"
    "1 fatal exit), 2 for a bad runner option, a file that could not be written or an --at\n"
    "event the run ended before, 3 when the simulated run hangs (an hour of simulated time\n"
    "without a palette load, or an hour past the time of the frames asked for); 4 and 5 for\n"
    "a replay (above).\n";

struct ScriptEvent {
    uint32_t loads;
    std::string kind;  // key, serial, indices, screen
    std::string argument;
    std::string text;  // as given to --at, for messages
};

struct RunnerOptions {
    uint32_t frames = DefaultFrames;
    bool framesGiven = false;
    std::string recordFile;
    std::string replayFile;
    bool machineGiven = false;       // a machine option: the replay's machine is the record's
    std::vector<std::string> given;  // the runner's own options, as given
    std::vector<ScriptEvent> events;
    std::string logFile;
    SimConfig machine;
    std::vector<std::string> patrevArguments{"patrev"};
};

bool runnerFailed = false;

[[noreturn]] void badOption(const std::string &message) {
    std::fprintf(stderr, "patrev-sim: %s (see --help)\n", message.c_str());
    std::exit(StatusRunnerError);
}

void runnerError(const std::string &message) {
    std::fflush(stdout);
    std::fprintf(stderr, "patrev-sim: %s\n", message.c_str());
    runnerFailed = true;
}

// A whole-text number in the base, at most maximum; false for anything else.
bool parseNumber(const std::string &text, int base, uint64_t maximum, uint64_t &value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
    if (errno != 0 || *end != 0 || parsed > maximum) {
        return false;
    }
    value = parsed;
    return true;
}

std::vector<std::string> splitAt(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

SimModeSpec parseMode(const std::string &text) {
    const std::string bad = "bad mode \"" + text + "\" in --modes (want NUM:WxHxD[/G])";
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        badOption(bad);
    }
    std::string shape = text.substr(colon + 1);
    uint64_t granularity = 64;
    const size_t slash = shape.find('/');
    if (slash != std::string::npos) {
        if (!parseNumber(shape.substr(slash + 1), 10, 64, granularity) || granularity == 0) {
            badOption(bad);
        }
        shape = shape.substr(0, slash);
    }
    const std::vector<std::string> sizes = splitAt(shape, 'x');
    uint64_t number = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t depth = 0;
    if (sizes.size() != 3 || !parseNumber(text.substr(0, colon), 16, 0xFFFF, number) ||
        !parseNumber(sizes[0], 10, 0xFFFF, width) || !parseNumber(sizes[1], 10, 0xFFFF, height) ||
        !parseNumber(sizes[2], 10, 32, depth) || width == 0 || height == 0) {
        badOption(bad);
    }
    SimModeSpec mode{};
    mode.number = static_cast<uint16_t>(number);
    mode.xResolution = static_cast<uint16_t>(width);
    mode.yResolution = static_cast<uint16_t>(height);
    mode.bitsPerPixel = static_cast<uint8_t>(depth);
    mode.modeAttributes = MODE_ATTR_SUPPORTED;
    mode.bytesPerScanLine = 0;
    mode.winGranularityKb = static_cast<uint16_t>(granularity);
    if (depth == 8) {
        mode.memoryModel = MEMORY_MODEL_PACKED_PIXEL;
        mode.numberOfPlanes = 1;
    } else if (depth == 4) {
        mode.memoryModel = MEMORY_MODEL_PLANAR;
        mode.numberOfPlanes = 4;
    } else if (depth == 15 || depth == 16 || depth == 24 || depth == 32) {
        mode.memoryModel = MEMORY_MODEL_DIRECT_COLOUR;
        mode.numberOfPlanes = 1;
    } else {
        badOption("depth " + sizes[2] + " in --modes is none of 4, 8, 15, 16, 24, 32");
    }
    return mode;
}

std::string decodeSerialText(const std::string &text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (i + 1 >= text.size()) {
            badOption("serial text ends in a lone backslash");
        }
        const char escape = text[++i];
        if (escape == 'r') {
            bytes += '\r';
        } else if (escape == 'n') {
            bytes += '\n';
        } else if (escape == '\\') {
            bytes += '\\';
        } else if (escape == 'x') {
            uint64_t value = 0;
            if (i + 2 >= text.size() || !parseNumber(text.substr(i + 1, 2), 16, 0xFF, value)) {
                badOption("\\x in serial text needs two hex digits");
            }
            bytes += static_cast<char>(value);
            i += 2;
        } else {
            badOption(std::string("unknown escape \\") + escape + " in serial text");
        }
    }
    return bytes;
}

ScriptEvent parseEvent(const std::string &text) {
    const size_t colon = text.find(':');
    uint64_t loads = 0;
    if (colon == std::string::npos || !parseNumber(text.substr(0, colon), 10, UINT32_MAX, loads)) {
        badOption("bad --at \"" + text + "\" (want N:EVENT)");
    }
    const std::string event = text.substr(colon + 1);
    const size_t kindEnd = event.find(':');
    if (kindEnd == std::string::npos) {
        badOption("bad event \"" + event + "\" (want key:, serial:, indices: or screen:)");
    }
    ScriptEvent parsed{static_cast<uint32_t>(loads), event.substr(0, kindEnd),
                       event.substr(kindEnd + 1), text};
    if (parsed.kind == "key") {
        const std::string &key = parsed.argument;
        uint64_t value = 0;
        const bool valid =
            key.size() == 1 || key == "esc" ||
            (key.size() > 1 && key[0] == '#' && parseNumber(key.substr(1), 10, 0xFF, value)) ||
            (key.size() > 4 && key.compare(0, 4, "ext:") == 0 &&
             parseNumber(key.substr(4), 16, 0xFF, value));
        if (!valid) {
            badOption("bad key \"" + key + "\" (want C, esc, #NNN or ext:HH)");
        }
    } else if (parsed.kind == "serial") {
        parsed.argument = decodeSerialText(parsed.argument);
    } else if (parsed.kind == "indices" || parsed.kind == "screen") {
        if (parsed.argument.empty()) {
            badOption(parsed.kind + " needs a file name");
        }
    } else {
        badOption("unknown event \"" + parsed.kind + "\" (want key, serial, indices or screen)");
    }
    return parsed;
}

// The value of "--name=value", set by the option loop for the option being handled; an option
// that takes a value takes it from here, or else from the next argument.
bool haveInlineValue = false;
bool inlineValueTaken = false;
std::string inlineValue;

std::string optionValue(int argc, char **argv, int &index) {
    if (haveInlineValue) {
        inlineValueTaken = true;
        return inlineValue;
    }
    if (index + 1 >= argc) {
        badOption(std::string(argv[index]) + " needs a value");
    }
    index += 1;
    return argv[index];
}

RunnerOptions parseOptions(int argc, char **argv) {
    RunnerOptions options;
    bool showHelp = false;
    bool showVersion = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        uint64_t value = 0;
        if (option == "--") {
            for (int j = i + 1; j < argc; ++j) {
                options.patrevArguments.push_back(argv[j]);
            }
            break;
        }
        const int first = i;
        const size_t equals = option.find('=');
        haveInlineValue =
            option.compare(0, 2, "--") == 0 && equals != std::string::npos && equals > 2;
        inlineValueTaken = false;
        if (haveInlineValue) {
            inlineValue = option.substr(equals + 1);
            option.resize(equals);
        }
        if (option == "--record" || option == "--replay") {
            const std::string file = optionValue(argc, argv, i);
            if (file.empty()) {
                badOption(option + " needs a file name");
            }
            (option == "--record" ? options.recordFile : options.replayFile) = file;
            options.given.insert(options.given.end(), argv + first, argv + i + 1);
            continue;
        }
        if (option == "--no-vbe" || option == "--modes" || option == "--com" ||
            option == "--refresh") {
            options.machineGiven = true;
        }
        if (option == "--help") {
            showHelp = true;
        } else if (option == "--version") {
            showVersion = true;
        } else if (option == "--frames") {
            const std::string text = optionValue(argc, argv, i);
            if (!parseNumber(text, 10, UINT32_MAX, value)) {
                badOption("bad --frames \"" + text + "\"");
            }
            options.frames = static_cast<uint32_t>(value);
            options.framesGiven = true;
        } else if (option == "--at") {
            options.events.push_back(parseEvent(optionValue(argc, argv, i)));
        } else if (option == "--log") {
            options.logFile = optionValue(argc, argv, i);
        } else if (option == "--no-vbe") {
            options.machine.vbePresent = false;
        } else if (option == "--modes") {
            options.machine.modes.clear();
            for (const std::string &mode : splitAt(optionValue(argc, argv, i), ',')) {
                options.machine.modes.push_back(parseMode(mode));
            }
        } else if (option == "--com") {
            const std::string text = optionValue(argc, argv, i);
            const std::vector<std::string> ports = splitAt(text, ',');
            if (ports.size() != 4) {
                badOption("--com wants four hex addresses, not \"" + text + "\"");
            }
            for (size_t p = 0; p < 4; ++p) {
                if (!parseNumber(ports[p], 16, 0xFFFF, value)) {
                    badOption("bad address \"" + ports[p] + "\" in --com");
                }
                if (value > RECORD_MAX_COM_BASE) {
                    badOption("address \"" + ports[p] +
                              "\" in --com puts the UART's eight registers past FFFFh (at most "
                              "FFF8)");
                }
                options.machine.comTable[p] = static_cast<uint16_t>(value);
            }
        } else if (option == "--refresh") {
            const std::string text = optionValue(argc, argv, i);
            char *end = nullptr;
            const double hz = std::strtod(text.c_str(), &end);
            // NaN and the infinities fail the comparison too
            if (text.empty() || *end != 0 || !(hz >= RECORD_MIN_REFRESH_HZ && hz <= 1000.0)) {
                badOption("bad --refresh \"" + text + "\" (want a rate from 1 to 1000 Hz)");
            }
            options.machine.refreshHz = hz;
        } else if (option == "--pixel-ns") {
            const std::string text = optionValue(argc, argv, i);
            if (!parseNumber(text, 10, UINT32_MAX, value)) {
                badOption("bad --pixel-ns \"" + text + "\"");
            }
            options.machine.pixelWriteNs = static_cast<uint32_t>(value);
        } else if (option == "--rts-flow") {
            const std::string text = optionValue(argc, argv, i);
            if (text != "on" && text != "off") {
                badOption("--rts-flow wants on or off, not \"" + text + "\"");
            }
            options.machine.senderHonoursRts = text == "on";
        } else if (option.compare(0, 2, "--") == 0) {
            badOption("unknown option \"" + option + "\"");
        } else {
            badOption("unexpected argument \"" + option + "\"; patrev's arguments go after --");
        }
        if (haveInlineValue && !inlineValueTaken) {
            badOption(option + " takes no value");
        }
        options.given.insert(options.given.end(), argv + first, argv + i + 1);
    }
    if (showHelp) {
        std::fputs(helpText, stdout);
        std::exit(0);
    }
    if (showVersion) {
        std::fputs("patrev-sim " PATREV_VERSION "\n", stdout);
        std::exit(0);
    }
    if (!options.replayFile.empty() && options.machineGiven) {
        badOption("--replay runs on the record's machine: no --no-vbe, --modes, --com, --refresh");
    }
    if (!options.replayFile.empty() && options.patrevArguments.size() > 1) {
        badOption("--replay takes patrev's arguments from the record: none after --");
    }
    return options;
}

void pressKey(const std::string &key) {
    if (key.size() == 1) {
        simPressKey(static_cast<uint8_t>(key[0]));
    } else if (key == "esc") {
        simPressKey(EscapeKey);
    } else if (key[0] == '#') {
        simPressKey(static_cast<uint8_t>(std::strtoul(key.c_str() + 1, nullptr, 10)));
    } else {
        simPressExtendedKey(static_cast<uint8_t>(std::strtoul(key.c_str() + 4, nullptr, 16)));
    }
}

bool haveFrame(const ScriptEvent &event) {
    if (simFrameWidth() == 0 || simFrameHeight() == 0) {
        runnerError("no graphics mode at load " + std::to_string(event.loads) + ": " +
                    event.argument + " not written");
        return false;
    }
    return true;
}

void writeIndices(const ScriptEvent &event) {
    if (!haveFrame(event)) {
        return;
    }
    const std::vector<uint8_t> pixels = simFrameIndices();
    std::ofstream out(event.argument, std::ios::binary);
    out << "P5\n" << simFrameWidth() << " " << simFrameHeight() << "\n255\n";
    out.write(reinterpret_cast<const char *>(pixels.data()),
              static_cast<std::streamsize>(pixels.size()));
    if (!out) {
        runnerError("cannot write " + event.argument);
    }
}

void writeScreen(const ScriptEvent &event) {
    if (!haveFrame(event)) {
        return;
    }
    const std::vector<uint8_t> rgb = simFrameRgb();
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = simFrameWidth();
    image.height = simFrameHeight();
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&image, event.argument.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
        runnerError("cannot write " + event.argument + ": " + image.message);
    }
    png_image_free(&image);
}

// One flag per --at event, set when its load came: an event the run ended before is reported.
std::vector<char> eventsDone;

void schedule(const ScriptEvent &event, size_t number) {
    simAtLoads(event.loads, [event, number]() {
        eventsDone[number] = 1;
        if (event.kind == "key") {
            pressKey(event.argument);
        } else if (event.kind == "serial") {
            simSendSerial(event.argument);
        } else if (event.kind == "indices") {
            writeIndices(event);
        } else {
            writeScreen(event);
        }
    });
}

// Whose run it was and what its triggers sent, where the record says: the replay compares the
// program's own bytes, which codes do not change.
void sayRecordedRun(const std::string &file, const RecordHeader &header) {
    const std::string labelSetting = "--label=";
    for (const std::string &setting : header.settings) {
        if (setting.compare(0, labelSetting.size(), labelSetting) == 0) {
            std::fprintf(stderr, "patrev-sim: %s: the run of %s\n", file.c_str(),
                         setting.substr(labelSetting.size()).c_str());
        }
    }
    for (const std::string &trigger : header.triggers) {
        if (trigger.find(", codes ") != std::string::npos) {
            std::fprintf(stderr,
                         "patrev-sim: %s: trigger %s (the replay compares the program's own "
                         "bytes)\n",
                         file.c_str(), trigger.c_str());
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    // A closed output pipe is a failed write: the run and its files go on.
    std::signal(SIGPIPE, SIG_IGN);
    RunnerOptions options = parseOptions(argc, argv);
    const bool replaying = !options.replayFile.empty();
    SessionRecord replay;
    if (replaying) {
        std::string error;
        // the whole file checked first, in constant memory; its events are read as it replays
        if (readSessionRecord(options.replayFile, replay, error, false) != RecordRead) {
            std::fprintf(stderr, "patrev-sim: %s: %s\n", options.replayFile.c_str(), error.c_str());
            return StatusRunnerError;
        }
        if (replay.cutInHeader) {
            std::fprintf(
                stderr,
                "patrev-sim: %s: the record is cut off inside its header (after line "
                "%u%s): nothing to replay\n",
                options.replayFile.c_str(), replay.lastCompleteLine,
                replay.partialLine ? ", and the incomplete line after it was left out" : "");
            return StatusRecordCut;
        }
        if (!replay.header.program.empty() && replay.header.program != simProgramName()) {
            std::fprintf(stderr,
                         "patrev-sim: %s: recorded by %s, replayed with %s: a difference may "
                         "come from the programs, not from the session\n",
                         options.replayFile.c_str(), replay.header.program.c_str(),
                         simProgramName().c_str());
        }
        sayRecordedRun(options.replayFile, replay.header);
        simMachineFromRecord(replay, options.machine);
        options.patrevArguments.assign(1, "patrev");
        options.patrevArguments.insert(options.patrevArguments.end(),
                                       replay.header.arguments.begin(),
                                       replay.header.arguments.end());
    }
    options.machine.echoConsole = true;
    // a day-long session keeps no log of its own in memory
    options.machine.logPorts = false;
    options.machine.keepTrace = false;
    // the guard: the frames asked for, or an hour of simulated time without a frame
    const uint32_t framesAskedFor =
        replaying && !options.framesGiven ? replay.lastFrame : options.frames;
    options.machine.maxSimulatedNs = simSessionGuardNs(framesAskedFor, options.machine.refreshHz);
    options.machine.stallNs = StallNs;
    std::FILE *log = nullptr;
    if (!options.logFile.empty()) {
        log = std::fopen(options.logFile.c_str(), "w");
        if (log == nullptr) {
            std::fprintf(stderr, "patrev-sim: cannot write %s: %s\n", options.logFile.c_str(),
                         std::strerror(errno));
            return StatusRunnerError;
        }
    }
    simReset(options.machine);
    const bool recording = !options.recordFile.empty();
    if (recording) {
        std::string error;
        const RecordHeader header =
            simRecordHeader(options.machine, options.given, options.patrevArguments);
        if (!recordStart("patrev-sim", options.recordFile, header, error)) {
            std::fprintf(stderr, "patrev-sim: %s\n", error.c_str());
            return StatusRunnerError;
        }
    }
    eventsDone.assign(options.events.size(), 0);
    for (size_t e = 0; e < options.events.size(); ++e) {
        schedule(options.events[e], e);
    }
    // After the script: the pictures of a frame are written before a stop at that frame.
    {
        std::string error;
        if (!simSessionStart(recording, replaying ? &replay : nullptr, options.replayFile,
                             replaying && options.framesGiven ? options.frames : 0, log, error)) {
            std::fprintf(stderr, "patrev-sim: %s: %s\n", options.replayFile.c_str(), error.c_str());
            return StatusRunnerError;
        }
    }
    if (!replaying) {
        simAtLoads(options.frames, []() { simPressKey(EscapeKey); });
    }
    int status = 0;
    bool programEnded = true;
    try {
        status = simRunProgram(patrevMain, options.patrevArguments);
    } catch (const SimHang &hang) {
        std::fflush(stdout);
        if (replaying) {
            std::fprintf(stderr,
                         "patrev-sim: %s: the replay hangs at frame %u (%s): equal to the "
                         "record up to there\n",
                         options.replayFile.c_str(), simPaletteLoads(), hang.why.c_str());
        } else {
            std::fprintf(stderr, "patrev-sim: the simulated session hangs at frame %u: %s\n",
                         simPaletteLoads(), hang.why.c_str());
        }
        status = StatusHang;
        programEnded = false;
    } catch (const ReplayStop &) {
        programEnded = false;
    }
    std::fflush(stdout);
    if (status != StatusHang) {
        for (size_t e = 0; e < options.events.size(); ++e) {
            if (eventsDone[e] == 0) {
                runnerError("--at " + options.events[e].text + " not done: the run ended after " +
                            std::to_string(simPaletteLoads()) + " palette loads");
            }
        }
    }
    const ReplayOutcome outcome = simSessionConclude(programEnded, status);
    const std::vector<SimDroppedLine> &dropped = simDroppedLines();
    for (const SimDroppedLine &line : dropped) {
        std::fprintf(stderr,
                     "patrev-sim: frame %u: a remote line damaged on the line was not carried "
                     "out: \"%s\" (%u bytes lost before it)\n",
                     line.frame, recordEscape(line.text).c_str(), line.lost);
    }
    if (!dropped.empty()) {
        std::fprintf(stderr,
                     "patrev-sim: %zu remote line%s damaged on the line and not carried out\n",
                     dropped.size(), dropped.size() == 1 ? "" : "s");
    }
    if (recording) {
        recordReport("simulated PC: " + std::to_string(simPaletteLoads()) + " palette loads, " +
                     std::to_string(simSerialBytesLost()) + " serial bytes lost to overrun, " +
                     std::to_string(dropped.size()) + " remote lines damaged and not carried out");
        recordFinish(simPaletteLoads(), status);
        uint32_t fromFrame = 0;
        if (recordIncomplete(fromFrame)) {
            runnerFailed = true;
        }
    }
    if (log != nullptr && std::fclose(log) != 0) {
        runnerError("cannot write " + options.logFile);
    }
    if (replaying && status != StatusHang) {
        std::fprintf(
            stderr, "patrev-sim: %s: %s\n", options.replayFile.c_str(),
            outcome.message.empty() ? "the replay equals the record" : outcome.message.c_str());
        if (outcome.end == ReplayDiffers) {
            return StatusReplayDiffers;
        }
        if (outcome.end == ReplayCut) {
            return StatusRecordCut;
        }
    }
    if (runnerFailed && status != StatusHang) {
        return StatusRunnerError;
    }
    return status;
}
