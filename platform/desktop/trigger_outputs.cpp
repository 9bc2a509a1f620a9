// The trigger outputs: what the printer port's data register drives on this PC. Each output
// listens to the register's writes and keeps its own account, so that one failing device
// never stops the others or the frame.
//
//  [X] A parallel port through ppdev: every write, as on the PC's own port
//  [X] A serial trigger interface (USB CDC or USB-serial): raw 8N1, no flow control; a byte at
//      the first write and at every change, since its output lines hold the last byte
//  [X] A plain file or FIFO: every write appended (tests, checks without hardware)
//  [X] A failing device: one notice with the frame number, the bytes it lost counted, reopened
//      off the frame path when the same device returns (a full buffer stays open and is tried
//      again at the next byte); another device under its name is told once and left alone
//  [X] Trigger codes: at each phase change the code of the phase that begins, then 0 after a
//      set time, sent by a thread of its own so that the fall does not wait for a frame
#include "platform/desktop/trigger_outputs.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/desktop/device_reopen.h"
#include "platform/desktop/notices.h"
#include "platform/desktop/parallel_port.h"
#include "platform/desktop/run_events.h"
#include "platform/devices/printer_port.h"

namespace {
// The rates a serial trigger interface is set to: its own, not a PC port's.
const uint32_t baudRates[] = {1200,  2400,   4800,   9600,   19200, 38400,
                              57600, 115200, 230400, 460800, 921600};

std::vector<TriggerOutput> outputs;

// Codes: the phase the program's bytes show, and the fall to 0 that the thread owes. The lock
// guards the outputs while codes are on: the frame path and the thread both write them.
struct Codes {
    bool on = false;
    uint8_t codeOn = 0;
    uint8_t codeOff = 0;
    std::chrono::milliseconds hold{0};
    bool havePhase = false;
    bool phaseOn = false;
    bool fallPending = false;
    std::chrono::steady_clock::time_point fallAt;
    bool stopping = false;
    std::mutex lock;
    std::condition_variable wake;
    std::thread faller;
};
// never destroyed: the thread may be waiting while the process exits
Codes &codes = *new Codes;

int openOutput(const TriggerOutput &output, int &error) {
    switch (output.kind) {
        case TriggerParport:
            return ppdevOpen(output.path.c_str(), error);
        case TriggerSerial:
            return triggerSerialOpen(output.path.c_str(), output.baud, error);
        default:
            return triggerFileOpen(output.path.c_str(), error);
    }
}

void closeOutput(TriggerOutput &output) {
    if (output.fd < 0) {
        return;
    }
    if (output.kind == TriggerParport) {
        ppdevClose(output.fd);
    } else {
        triggerDeviceClose(output.fd);
    }
    output.fd = -1;
}

bool writeOutput(TriggerOutput &output, uint8_t value, int &error) {
    if (output.kind == TriggerParport) {
        return ppdevWrite(output.fd, value, error);
    }
    return triggerDeviceWrite(output.fd, value, error);
}

void lookForAgain(const TriggerOutput &output, int lost) {
    ReopenRequest request;
    request.path = output.path;
    request.identity = output.identity;
    request.lost = lost;
    TriggerOutput copy = output;  // the thread's own: the list is the frame path's
    request.open = [copy](const char *at, int &error) {
        TriggerOutput there = copy;
        there.path = at;
        return openOutput(there, error);
    };
    request.close = [copy](int fd) {
        TriggerOutput closing = copy;
        closing.fd = fd;
        closeOutput(closing);
    };
    reopenLookFor(ReopenFirstTrigger + static_cast<int>(&output - outputs.data()), request);
}

// lostByte: a byte the device should have had did not reach it (a hang-up found while its lines
// already held the value loses none).
void failed(TriggerOutput &output, int error, bool lostByte) {
    if (lostByte) {
        ++output.failed;
    }
    uint64_t frame = runFrameNumber();
    if (triggerDeviceGone(error)) {
        const int lost = output.fd;
        output.fd = -1;
        output.down = true;
        output.stalled = false;
        ++output.failures;
        lookForAgain(output, lost);
        hostNotice(
            "the trigger device %s failed at frame %llu: %s: the stimulus goes on, "
            "its triggers are lost until it is back",
            output.path.c_str(), static_cast<unsigned long long>(frame), strerror(error));
        runTellDevice(frame, output.path, true, strerror(error));
    } else if (!output.stalled) {
        output.stalled = true;
        ++output.failures;
        hostNotice(
            "the trigger device %s takes no bytes from frame %llu: %s: the stimulus "
            "goes on, its triggers are lost until it takes them again",
            output.path.c_str(), static_cast<unsigned long long>(frame), strerror(error));
        runTellDevice(frame, output.path, true, strerror(error));
    }
}

// Takes up what the looking thread opened again, never waiting for it.
bool reopen(TriggerOutput &output) {
    int fd = -1;
    DeviceIdentity stranger;
    ReopenFound found =
        reopenTake(ReopenFirstTrigger + static_cast<int>(&output - outputs.data()), fd, stranger);
    if (found == ReopenStranger) {
        hostNotice(
            "the trigger device %s now names another device (%s, not %s): it is not taken up, "
            "its triggers stay lost until the one that went is back",
            output.path.c_str(), deviceIdentityText(stranger).c_str(),
            deviceIdentityText(output.identity).c_str());
        return false;
    }
    if (found != ReopenBack) {
        return false;
    }
    output.fd = fd;
    output.down = false;
    output.haveSent = false;  // what the lines hold now is not known
    ++output.reopened;
    uint64_t frame = runFrameNumber();
    hostNotice("the trigger device %s is back at frame %llu", output.path.c_str(),
               static_cast<unsigned long long>(frame));
    runTellDevice(frame, output.path, false, "");
    return true;
}

void deliver(TriggerOutput &output, uint8_t value) {
    bool serial = output.kind == TriggerSerial;
    // the bytes an output should get: every one, or for the serial interface each change
    bool due = !serial || !output.haveWanted || value != output.lastWanted;
    output.haveWanted = true;
    output.lastWanted = value;
    if (output.down && !reopen(output)) {
        output.failed += due ? 1 : 0;
        return;
    }
    if (serial && output.haveSent && value == output.lastSent) {
        // written only on a change: between changes a hang-up is looked for, so that a pulled
        // interface is told at once, not at the next phase
        if (triggerSerialHungUp(output.fd)) {
            failed(output, EIO, false);
        }
        return;  // the lines already hold it
    }
    int error = 0;
    if (!writeOutput(output, value, error)) {
        failed(output, error, due);
        return;
    }
    ++output.written;
    output.haveSent = true;
    output.lastSent = value;
    if (output.stalled) {
        output.stalled = false;
        hostNotice("the trigger device %s takes bytes again at frame %llu", output.path.c_str(),
                   static_cast<unsigned long long>(runFrameNumber()));
        runTellDevice(runFrameNumber(), output.path, false, "");
    }
}

// Codes: only what an output holds changes, so each gets the code at a phase change and 0 at
// the fall; a serial interface is still looked at for a hang-up every frame.
void deliverCode(TriggerOutput &output, uint8_t value) {
    if (output.kind == TriggerSerial || !output.haveWanted || value != output.lastWanted) {
        deliver(output, value);
    }
}

void onWrite(void *context, uint8_t value) {
    TriggerOutput &output = outputs[*static_cast<const size_t *>(context)];
    if (!codes.on) {
        deliver(output, value);
        return;
    }
    std::lock_guard<std::mutex> guard(codes.lock);
    if (output.fallDue) {
        output.fallDue = false;
        deliverCode(output, 0);
    }
    deliverCode(output, output.haveWanted ? output.lastWanted : 0);
}

// The first listener: the phase that the program's byte shows, and the code it sends.
void onProgramByte(void *, uint8_t value) {
    if (!codes.on) {
        return;
    }
    bool phaseOn = value != 0;
    std::lock_guard<std::mutex> guard(codes.lock);
    if (!codes.havePhase) {
        codes.havePhase = true;
        codes.phaseOn = phaseOn;
        for (TriggerOutput &output : outputs) {
            deliverCode(output, 0);  // the run starts at rest: no stimulus yet
        }
        return;
    }
    if (phaseOn == codes.phaseOn) {
        return;
    }
    codes.phaseOn = phaseOn;
    uint8_t code = phaseOn ? codes.codeOn : codes.codeOff;
    for (TriggerOutput &output : outputs) {
        output.fallDue = false;
        deliverCode(output, code);
    }
    if (codes.hold.count() > 0) {
        codes.fallPending = true;
        codes.fallAt = std::chrono::steady_clock::now() + codes.hold;
        codes.wake.notify_one();
    }
}

// The fall to 0 at its time, whatever the frame is doing. A device that fails it is left to the
// frame path, which counts and tells failures.
void fallLoop() {
    std::unique_lock<std::mutex> guard(codes.lock);
    while (!codes.stopping) {
        if (!codes.fallPending) {
            codes.wake.wait(guard);
            continue;
        }
        if (codes.wake.wait_until(guard, codes.fallAt) != std::cv_status::timeout &&
            std::chrono::steady_clock::now() < codes.fallAt) {
            continue;  // woken early: a new change, a stop, or spuriously
        }
        codes.fallPending = false;
        for (TriggerOutput &output : outputs) {
            int error = 0;
            bool atRest = output.haveSent && output.lastSent == 0;
            if (!output.down && !output.stalled && (atRest || writeOutput(output, 0, error))) {
                output.written += atRest ? 0 : 1;
                output.haveWanted = true;
                output.lastWanted = 0;
                output.haveSent = true;
                output.lastSent = 0;
                continue;
            }
            output.fallDue = true;
            output.haveWanted = false;  // the frame path sends it, and counts it if lost
        }
    }
}

void codesStart(const HostSettings &settings) {
    codes.on = settings.triggerCodes;
    codes.codeOn = settings.triggerCodeOn;
    codes.codeOff = settings.triggerCodeOff;
    codes.hold = std::chrono::milliseconds(settings.triggerCodeHoldMs);
    codes.havePhase = false;
    codes.fallPending = false;
    codes.stopping = false;
    if (codes.on && codes.hold.count() > 0 && !outputs.empty()) {
        codes.faller = std::thread(fallLoop);
    }
}

void codesStop() {
    {
        std::lock_guard<std::mutex> guard(codes.lock);
        codes.stopping = true;
        codes.fallPending = false;
    }
    codes.wake.notify_one();
    if (codes.faller.joinable()) {
        codes.faller.join();
    }
}

void addOutput(TriggerKind kind, const std::string &path, uint32_t baud) {
    if (path.empty()) {
        return;
    }
    TriggerOutput output;
    output.kind = kind;
    output.path = path;
    output.baud = baud;
    outputs.push_back(output);
}
}  // namespace

const char *triggerKindName(TriggerKind kind) {
    switch (kind) {
        case TriggerParport:
            return "parport";
        case TriggerSerial:
            return "serial";
        default:
            return "file";
    }
}

bool triggerBaudKnown(uint32_t baud) {
    for (uint32_t rate : baudRates) {
        if (rate == baud) {
            return true;
        }
    }
    return false;
}

std::string triggerCodesText(const HostSettings &settings) {
    if (!settings.triggerCodes) {
        return "level";
    }
    std::string text = "codes " + std::to_string(settings.triggerCodeOn) + "," +
                       std::to_string(settings.triggerCodeOff);
    if (settings.triggerCodeHoldMs > 0) {
        return text + " held " + std::to_string(settings.triggerCodeHoldMs) + " ms";
    }
    return text + " held to the next change";
}

bool triggerOutputsStart(const HostSettings &settings) {
    triggerOutputsStop();
    outputs.clear();
    addOutput(TriggerParport, settings.parportDevice, 0);
    addOutput(TriggerSerial, settings.triggerSerialDevice, settings.triggerSerialBaud);
    addOutput(TriggerFile, settings.triggerFile, 0);
    if (outputs.empty()) {
        return true;  // said when the screen is about to change (triggerOutputsNoticeNone)
    }
    bool all = true;
    for (TriggerOutput &output : outputs) {
        int error = 0;
        output.fd = openOutput(output, error);
        output.openedAtStart = output.fd >= 0;
        if (output.openedAtStart) {
            output.identity = deviceIdentityOf(output.fd);
            continue;
        }
        // every one is tried, so that one start names all that are missing
        all = false;
        const char *verb = output.kind == TriggerParport ? "claim" : "open";
        const char *noun = output.kind == TriggerFile ? "trigger file" : "trigger device";
        hostNotice("cannot %s the %s %s: %s%s: the run does not start", verb, noun,
                   output.path.c_str(), strerror(error), triggerDeviceHint(output.kind, error));
    }
    if (!all) {
        triggerOutputsStop();
        return false;
    }
    codesStart(settings);
    return true;
}

void triggerOutputsNoticeNone() {
    if (outputs.empty()) {
        hostNotice("no trigger device named (%s): this run sends no triggers",
                   triggerDeviceExamples());
    }
}

void triggerOutputsListen(PrinterPort &port) {
    // each listener's context is its output's place in the list
    static size_t places[PrinterPortMostListeners];
    printerPortListen(port, onProgramByte, nullptr);
    for (size_t i = 0; i < outputs.size() && i + 1 < PrinterPortMostListeners; ++i) {
        places[i] = i;
        printerPortListen(port, onWrite, &places[i]);
    }
}

// Not a byte of the program's (not counted, not in the record): the platform's, so that the
// amplifier's line does not stay high after a run that ended in phase 1.
void writeRest(TriggerOutput &output) {
    const bool high = output.haveWanted && output.lastWanted != 0;
    const bool linesHigh = output.kind == TriggerSerial && output.haveSent && output.lastSent != 0;
    int error = 0;
    if (output.fd >= 0 && !output.down && (high || linesHigh) && writeOutput(output, 0, error)) {
        output.restWritten = true;
        output.lastSent = 0;
    }
    output.lastWanted = 0;
}

void triggerOutputsRest() {
    // a code's fall still owed is this 0: the codes' thread writes nothing after it
    codesStop();
    for (TriggerOutput &output : outputs) {
        writeRest(output);
    }
}

void triggerOutputsStop() {
    codesStop();
    for (size_t i = 0; i < outputs.size(); ++i) {
        reopenForget(ReopenFirstTrigger + static_cast<int>(i));
        writeRest(outputs[i]);
        closeOutput(outputs[i]);
    }
}

const std::vector<TriggerOutput> &triggerOutputs() {
    return outputs;
}
