// patrev on a desktop PC (Linux or Windows): the settings of the emulated machine and the hooks
// that the executable, the tests and the benchmark use. The core never includes this.
//
//  [X] VBE BIOS model over SDL2: full-screen window per mode, unscaled, vsync or retrace clock
//  [X] Keyboard: SDL key events as the bytes a DOS program reads
//  [X] COM1: 16550 model over a termios device; none named = an empty COM socket
//  [X] LPT1 data register: trigger outputs on ppdev, a serial trigger interface and a plain
//      file or FIFO, any of them together, each counting its own failures
//  [X] A timing report at the end of every run, on standard error and as a JSON file
//  [X] Devices that fail during a run: one notice, counted, taken up again when they return
//  [X] Session record (--record=FILE): header, palette loads, 378h writes, key and serial
//      bytes read, devices lost and found, the report; written away from the frame path
#ifndef PLATFORM_DESKTOP_HOST_H
#define PLATFORM_DESKTOP_HOST_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

struct HostSettings {
    std::string serialDevice;   // "" = COM1 present with nothing connected
    std::string parportDevice;  // "" = none named: no trigger output
    std::string triggerFile;    // a plain file or FIFO that receives every trigger byte (tests)
    std::string triggerSerialDevice;  // a serial trigger interface: one raw byte per change
    uint32_t triggerSerialBaud = 115200;
    // --trigger-codes: at each phase change the code of the phase that begins, in place of the
    // level; then 0 after codeHoldMs (0: held to the next change)
    bool triggerCodes = false;
    uint8_t triggerCodeOn = 0;   // phase 1 begins (a reversal to it, an onset)
    uint8_t triggerCodeOff = 0;  // phase 0 begins (a reversal to it, an offset)
    int32_t triggerCodeHoldMs = 0;
    uint32_t stopAfter = 0;       // > 0: the run ends by itself after this many complete stimuli
    std::string label;            // the run's own words: subject, eye, condition (UTF-8)
    std::string reportFile;       // "" = the report goes to standard error only
    double displayRefreshHz = 0;  // > 0: the display mode with this refresh rate (+-0.5 Hz)
    int displayIndex = 0;         // SDL display number
    bool windowed = false;        // a window on the desktop in place of full screen (previews)
    bool realtime = false;        // ask for real-time scheduling (SCHED_FIFO) for steadier frames
    double refreshHz = 0;         // > 0: retrace clock at this rate, vsync not used
    bool switchMode = false;      // --display-mode=switch: a real mode of the image's size (CRTs)
    std::string photodiode;       // "" = no photodiode patch; else its corner: "top-left", ...
    int32_t photodiodeSize = 64;  // the patch's side in pixels
    int32_t serialPollMicroseconds = 500;    // least time between two reads of the serial device
    bool reportAtEnd = true;                 // false: no report when the process ends (benchmarks)
    std::string recordFile;                  // "" = no session record
    std::vector<std::string> givenSettings;  // the machine settings as given (the record's)
    std::vector<std::string> programArguments;  // patrev's own arguments (the record's)
};

struct HostOptionResult {
    bool ok;
    bool help;
    int programArgumentsStart;  // index in argv of patrev's first own argument
    std::string error;
    bool version = false;  // --version: print it and end
};

HostOptionResult parseHostOptions(int argc, char **argv, HostSettings &settings);
// Reads the machine settings: the leading arguments that begin with "--", up to an optional
// lone "--". Everything after them is patrev's and is left untouched.

const char *hostHelpText();
// The text of "patrev --help".

void hostStart(const HostSettings &settings);
// Builds the machine: the BIOS COM table, COM1 over the named device, LPT1 over ppdev or the
// stand-in file. Prints on standard error what will be missing (no trigger device, ...).

void hostStop();
// Closes the window, gives the desktop back, releases the devices. Also run at process exit.

[[noreturn]] void hostFinish(int status);
// Ends the process after the program returned this status. Every end (this one, exitProgram,
// a signal) prints the report once a window was open, writes the report file, and ends by the
// signal itself (a shell sees 128 + its number) when SIGINT, SIGTERM or SIGHUP ended the run,
// with 1 when the report file could not be written, else with the program's status.

void hostStimulusAtStart(const std::vector<std::pair<std::string, int>> &settings);
// The stimulus settings the program starts with, by name (its defaults under its own
// arguments): the report's record of the stimulus at start.

void hostSetFrameObserver(void (*observer)(uint64_t frame, int64_t returnNs));
// Called after every palette load, just before it returns to the program (benchmark, tests).

void hostPressKey(uint8_t byte);
// Puts one key byte into the keyboard queue as if typed.

struct HostStatistics {
    uint64_t paletteLoads;
    uint64_t conversions;     // index image converted through the DAC on the CPU
    bool gpuPalette;          // the DAC's work on the GPU: loads upload the palette only
    uint64_t imageUploads;    // index image sent to the GPU (GPU path)
    int64_t loadWorkCpuNs;    // CPU time of the loads, the wait for the retrace left out
    int64_t dacWorkCpuNs;     // of it, the DAC's work: GPU uploads or the CPU conversion
    uint64_t missedRetraces;  // retraces that passed without a new picture, draws left out
    uint64_t drawRetraces;    // retraces that passed while the program drew (a phase lengthens)
    uint64_t lateFlips;       // flips 1 ms or more after their retrace (retrace clock)
    int64_t latestFlipNs;     // the latest flip after its retrace
    bool vsync;               // the display's vsync paces the loads
    bool realtime;            // running with real-time scheduling
    double retraceHz;         // rate of the retrace clock or of the display
    bool modemDtr;            // modem lines as last set on the serial device
    bool modemRts;
    uint32_t modemChanges;     // times the lines were set on the device
    uint32_t serialBytesLost;  // bytes of the device lost to a full receive FIFO
    uint64_t serialBytesReceived;
    uint32_t serialHangups;  // times the serial device went away during the run
};
HostStatistics hostStatistics();

#endif
