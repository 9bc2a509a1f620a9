// The PC seam on a desktop PC (Linux or Windows): the shared device models with real outer
// sides.
//
//  [X] VBE BIOS model: 8-bit packed-pixel modes of the resolution table; a graphics mode opens
//      the window, a text mode closes it; 4F09h/80h shows the DAC at the next retrace
//  [X] COM1: the 16550 model over the serial device (or nothing connected)
//  [X] LPT1 data register: the printer port model, its trigger outputs as listeners
//  [X] The run's end: Escape, a fatal exit or an ending event (process.h), each with the report
//  [X] The session record: the run events below, the report and the exit status at the end
//  [X] Keyboard queue fed from the window's events
//  [X] Millisecond clock, zero-filled allocation, square root, arc sine
//  [ ] Hardware interrupts: none are delivered (patrev receives by polling)
#include "platform/desktop/pc_host.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <thread>

#include "patrev/resolutions.h"
#include "patrev_version.h"
#include "platform/console.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/display.h"
#include "platform/desktop/host.h"
#include "platform/desktop/notices.h"
#include "platform/desktop/process.h"
#include "platform/desktop/run_events.h"
#include "platform/desktop/run_report.h"
#include "platform/desktop/serial_device.h"
#include "platform/desktop/stimulus_count.h"
#include "platform/desktop/trigger_outputs.h"
#include "platform/desktop/uart_host.h"
#include "platform/desktop/window_focus.h"
#include "platform/devices/keyboard_queue.h"
#include "platform/devices/picture_hash.h"
#include "platform/devices/printer_port.h"
#include "platform/devices/vbe_bios.h"
#include "platform/pc.h"
#include "platform/pc_hardware.h"
#include "platform/record/session_record.h"

namespace {
const uint16_t Com1Base = 0x3F8;
const uint16_t UartRegisters = 8;
const uint8_t OpenBus = 0xFF;
const int64_t NanosecondsPerMillisecond = 1000000;
const int64_t KeyWaitNs = 1000000;
const int64_t InterruptWaitNs = 100000;
// After an ending signal, the frame thread that has not moved on for this long is held by a
// display server that no longer answers: the watchdog ends the run without it. While a window
// closes, or none is open, frames stop by design: only a much longer hold is a hang.
const int64_t HeldAfterSignalNs = 1000000000;
const int64_t HeldClosingNs = 5000000000;
const int64_t WatchdogTickNs = 50000000;

// The VBE mode number of each entry of patrev's resolution table, in its order: the VESA
// numbers of the 8-bit modes, and 130h for 1152x864, which has none.
const uint16_t hostModeNumbers[] = {0x101, 0x103, 0x105, 0x130, 0x107, 0x11C};
static_assert(sizeof hostModeNumbers / sizeof hostModeNumbers[0] ==
                  static_cast<size_t>(resolutionCount),
              "one mode number per entry of patrev's resolution table");

// The 8-bit packed-pixel modes of patrev's resolution table, 64 KB windows.
const std::vector<VbeBiosMode> &hostModes() {
    static const std::vector<VbeBiosMode> modes = [] {
        std::vector<VbeBiosMode> list;
        for (int16_t i = 0; i < resolutionCount; ++i) {
            list.push_back(VbeBiosMode{hostModeNumbers[i],
                                       static_cast<uint16_t>(resolutions[i].width),
                                       static_cast<uint16_t>(resolutions[i].height), 8,
                                       MEMORY_MODEL_PACKED_PIXEL, 1, MODE_ATTR_SUPPORTED, 0, 64});
        }
        return list;
    }();
    return modes;
}

struct HostPc {
    HostSettings settings;
    bool started = false;
    VbeBios bios;
    KeyboardQueue keyboard;
    PrinterPort printer;
    bool com1Present = true;
    bool realtime = false;
    bool imageChanged = true;
    double recordedPacingHz = 0;  // of the last paced line
    int64_t startNs = 0;
    void (*frameObserver)(uint64_t, int64_t) = nullptr;
    uint64_t frames = 0;
    bool windowEverOpen = false;
    bool graphicsModeSet = false;  // the program set a graphics mode
    bool textModeAgain = false;    // and then a text mode again
    bool reportDone = false;
    std::atomic<bool> endClaimed{false};  // by the frame thread's end or the watchdog's
    std::atomic<bool> framesDue{false};   // a window is open and not closing: frames go on
    bool watchdogStarted = false;
    bool triggerSeen = false;
    std::vector<RunEvent> events;  // told from below, taken into the record in their order
    std::vector<DisplayKey> keys;  // typed into the window, for the keyboard queue
    FarVector vectors[256] = {};
};
HostPc pc;
const uint8_t EscapeKey = 27;

// What the device sides and the display told since the last time, into the record and the
// report in their order: before anything the machine itself records.
void takeRunEvents() {
    pc.events.clear();
    runEventsTake(pc.events);
    for (const RunEvent &event : pc.events) {
        switch (event.kind) {
            case RunEvent::SerialByte:
                recordSerial(event.frame, event.point, event.byte);
                reportSerialByte(event.frame, event.byte);
                break;
            case RunEvent::Overrun:
                recordOverrun(event.frame, event.point, event.bytesLost);
                break;
            case RunEvent::LineDropped:
                reportLineDropped(event.frame, event.reason, event.bytesLost);
                break;
            case RunEvent::DeviceLost:
            case RunEvent::DeviceBack: {
                std::string what = event.device;
                if (!event.reason.empty()) {
                    what += ": " + event.reason;
                }
                recordDevice(event.frame, event.kind == RunEvent::DeviceLost, what);
                break;
            }
        }
    }
}

void pressEscape() {
    keyboardPushKey(pc.keyboard, keyboardKeyWordFor(EscapeKey));
}

void triggerEvent(void *, uint8_t value) {
    if (!pc.triggerSeen) {
        pc.triggerSeen = true;
        reportCountFromHere();
    }
    displayTriggerByte(value);
    hostEventTrigger(pc.frames, value);
    stimulusCountByte(value);
}

void pumpDisplay() {
    pc.keys.clear();
    displayPumpEvents(pc.keys);
    for (const DisplayKey &key : pc.keys) {
        hostKeyBytes(key.bytes, key.count);
    }
}

// The frame thread's end: unless the watchdog has begun its own, which writes the report and
// ends the process.
void claimEnd() {
    if (pc.endClaimed.exchange(true) && !pc.reportDone) {
        for (;;) {
            sleepForNs(WatchdogTickNs);
        }
    }
}

const int64_t StandardErrorBudgetMs = 1000;  // all the end waits for standard error, at most

// The end's time for standard error: what its waits took so far is taken from one budget, the
// record's waits between them are not.
struct StandardErrorTime {
    int64_t leftMs = StandardErrorBudgetMs;
    bool flush(int64_t mostMs) {
        const int64_t startNs = monotonicNs();
        const bool done = hostNoticesFlush(mostMs < leftMs ? mostMs : leftMs);
        leftMs -= (monotonicNs() - startNs) / NanosecondsPerMillisecond;
        return done;
    }
    bool flush() { return flush(leftMs); }
};

// The end of a run that showed a window, once: the record's last lines and its end line, the
// report file and the text report, in the order that lets each copy state the others as they
// came out. Standard error gets a second in all; the record its own bounded waits. The exit
// status that results (1 where the report file could not be written and status was 0). frame:
// the run's last (the watchdog's, while the frame thread is held).
int endRun(const char *how, int status, int programStatus, bool halted, uint64_t frame) {
    endingEventsEnding();
    takeRunEvents();
    const bool report = !pc.reportDone && pc.windowEverOpen && pc.settings.reportAtEnd;
    if (!report) {
        reportFileDiscard();
        if (halted) {
            recordHalt(frame, how);
        }
        recordFinish(frame, programStatus);
        return status;
    }
    pc.reportDone = true;
    reportRunEnded();
    StandardErrorTime standardError;
    // half the budget for the notices before the report: a standard error that took none of
    // them in that time is taken as blocked, and the text report is left out
    const bool standardErrorTakes = standardError.flush(StandardErrorBudgetMs / 2);
    if (halted) {
        // the platform ended this run, not patrev: a replay stops here
        recordHalt(frame, how);
    }
    recordSync();
    ReportEnd end = {how, status, standardErrorTakes ? "written" : "dropped"};
    std::string error;
    const bool room = reportFilePrepare(end, error);
    std::string failure;
    if (!room) {
        failure =
            "patrev: cannot write the report file " + pc.settings.reportFile + ": " + error + "\n";
        end.status = status == 0 ? 1 : status;
    }
    // the record's copy: every line of the report but the record's own state, which only its
    // end line settles. The report file is finished after that end line, so where its failure
    // would still change the status, the copy says so.
    std::string copy = reportText(end, false) + failure;
    if (room && end.status == 0 && !pc.settings.reportFile.empty()) {
        copy += "  the report file " + pc.settings.reportFile +
                " is finished after this record's end: if it cannot be, the exit status is 1\n";
    }
    size_t start = 0;
    for (size_t feed = copy.find('\n'); feed != std::string::npos; feed = copy.find('\n', start)) {
        recordReport(copy.substr(start, feed - start));
        start = feed + 1;
    }
    // the program's own status: what a replay ends with
    recordFinish(frame, programStatus);
    if (standardErrorTakes) {
        hostNoticeText(reportText(end) + failure);
        if (!standardError.flush()) {
            end.textReport = "cut";
        }
    }
    if (room) {
        const ReportFileResult written = reportFileWrite(end, error);
        if (written == ReportFileFailed) {
            // the text report and the record's copy are out already: this line corrects them
            const char *correction = "";
            if (end.status == 0) {
                correction = strcmp(end.textReport, "dropped") == 0
                                 ? ": the exit status is 1"
                                 : ": the exit status is 1, not the 0 the report above gives";
            }
            hostNotice("cannot write the report file %s: %s%s", pc.settings.reportFile.c_str(),
                       error.c_str(), correction);
            end.status = status == 0 ? 1 : status;
        } else if (written == ReportFileFolderNotSynced) {
            hostNotice(
                "the report file %s is written, but its folder could not be synchronised: %s: "
                "a power cut now may lose it",
                pc.settings.reportFile.c_str(), error.c_str());
        }
        if (written != ReportFileWritten) {
            standardError.flush();
        }
    }
    return end.status;
}

// patrev ends through exit in every case (status 0 after Escape): the report is printed here.
// A signal's status replaces the program's own, so that a script can tell an interrupted
// recording from a finished one.
void atProcessExit(int status) {
    // the screen is given back before anything at the end can wait (a record target that takes
    // no lines, a blocked standard error)
    pc.framesDue = false;
    displayClose();
    triggerOutputsRest();
    int signalled = endingEventPending();
    int exitStatus = signalled != 0 ? endingEventStatus(signalled) : status;
    const std::string stopped = stimulusStopText();
    const char *how = signalled != 0    ? endingEventName(signalled)
                      : status != 0     ? "a fatal exit"
                      : stopped.empty() ? "Escape"
                                        : stopped.c_str();
    claimEnd();
    // patrev restores the text mode on every end it makes after setting a graphics mode;
    // without that, the platform ended the run (the display went away, a mode it cannot show)
    // and a replay is to stop at this frame.
    exitStatus =
        endRun(how, exitStatus, status, pc.graphicsModeSet && !pc.textModeAgain, pc.frames);
    hostStop();
    if (signalled != 0) {
        endingByEvent(signalled);
    }
    if (exitStatus != status) {
        fflush(nullptr);
        processQuickExit(exitStatus);
    }
}

// A run paced by the display: its rate, once a window shows it, so that a replay runs at it.
void recordPacingRate() {
    if (pc.settings.refreshHz > 0 || !recordActive()) {
        return;
    }
    const double hz = displayModeInUse().pacingHz;
    if (hz >= RECORD_MIN_REFRESH_HZ && hz <= 1000.0 && hz != pc.recordedPacingHz) {
        pc.recordedPacingHz = hz;
        recordPaced(pc.frames, hz);
    }
}

void afterModeChange() {
    pc.imageChanged = true;
    if (pc.bios.currentModeIndex < 0) {
        pc.textModeAgain = pc.graphicsModeSet;
        pc.framesDue = false;
        displayClose();
        return;
    }
    if (!pc.graphicsModeSet) {
        triggerOutputsNoticeNone();
    }
    pc.windowEverOpen = true;
    pc.graphicsModeSet = true;
    pc.textModeAgain = false;
    pc.framesDue = false;  // opening may wait for a window manager
    if (!displayOpen(pc.bios.frameWidth, pc.bios.frameHeight)) {
        pc.windowEverOpen = false;  // nothing was shown: no run to report
        // the display said why, in the one line that is true (a rate, a size, a server)
        exitProgram(1);
    }
    pc.framesDue = true;
    recordPacingRate();
}

uint64_t sinceStartUs(int64_t ns) {
    return static_cast<uint64_t>(ns - pc.startNs) / 1000;
}

RecordHeader recordHeaderFor(const HostSettings &settings) {
    RecordHeader header;
    header.started = utcTimestamp();
    header.platform = platformName();
    header.program = std::string("patrev ") + PATREV_VERSION;
    header.settings = settings.givenSettings;
    header.arguments = settings.programArguments;
    for (const VbeBiosMode &mode : pc.bios.settings.modes) {
        header.modes.push_back(RecordMode{mode.number, mode.xResolution, mode.yResolution,
                                          mode.bitsPerPixel, mode.winGranularityKb,
                                          mode.memoryModel, mode.numberOfPlanes,
                                          mode.modeAttributes, mode.bytesPerScanLine});
    }
    header.comTable[0] = pc.com1Present ? Com1Base : 0;
    header.refreshHz = settings.refreshHz > 0 ? settings.refreshHz : settings.displayRefreshHz;
    for (const TriggerOutput &output : triggerOutputs()) {
        header.triggers.push_back(std::string(triggerKindName(output.kind)) + " " + output.path +
                                  (output.openedAtStart ? "" : " (not opened)") + ", " +
                                  triggerCodesText(settings));
    }
    return header;
}

// A run that cannot start as asked: the reason through the notices (a bounded wait for a
// standard error nobody reads), nothing half-written left behind.
[[noreturn]] void refuseStart(const std::string &why) {
    reportFileDiscard();
    hostNotice("%s", why.c_str());
    hostNoticesFlush();
    exit(1);
}

void recordNotice(const std::string &text) {
    hostNotice("%s", text.c_str());
}

// Before the screen changes: a session that was to be recorded and cannot be does not start.
void startRecord(const HostSettings &settings) {
    if (settings.recordFile.empty()) {
        return;
    }
    recordNoticeHook(recordNotice);
    std::string error;
    if (!recordStart("patrev", settings.recordFile, recordHeaderFor(settings), error)) {
        refuseStart(error);
    }
}

// The modes of the table that the display shows 1:1: a stimulus that would be scaled or cropped
// meets patrev's own answer to a mode the card lacks.
VbeBiosSettings modesShown() {
    std::vector<VbeModeSize> table;
    for (const VbeBiosMode &mode : hostModes()) {
        table.push_back({mode.xResolution, mode.yResolution});
    }
    std::vector<VbeModeSize> shown = displayModesShown(table);
    VbeBiosSettings vbe;
    for (const VbeBiosMode &mode : hostModes()) {
        for (const VbeModeSize &size : shown) {
            if (size.width == mode.xResolution && size.height == mode.yResolution) {
                vbe.modes.push_back(mode);
            }
        }
    }
    return vbe;
}

// Watches for an ending signal that the frame thread does not act on (held in a call to a
// display server that no longer answers): the report, the record's end and the signal's status
// then come from here, touching nothing of the display.
void watchdog() {
    threadSchedulingOrdinary();
    uint64_t frame = runFrameNumber();
    int64_t movedNs = monotonicNs();
    bool signalSeen = false;
    for (;;) {
        sleepForNs(WatchdogTickNs);
        int64_t now = monotonicNs();
        int signalled = endingEventPending();
        // held since the signal, not since before it: a long draw is no display that hangs
        if (runFrameNumber() != frame || (signalled != 0 && !signalSeen)) {
            frame = runFrameNumber();
            movedNs = now;
            signalSeen = signalled != 0;
        }
        int64_t bound = pc.framesDue ? HeldAfterSignalNs : HeldClosingNs;
        if (signalled == 0 || now - movedNs < bound || pc.endClaimed.exchange(true)) {
            continue;
        }
        hostNotice(
            "frame %llu did not end within a second of the signal (a display server that does "
            "not answer holds it): the run ends without it",
            static_cast<unsigned long long>(frame) + 1);
        std::string how = std::string(endingEventName(signalled)) + ", the display not answering";
        int status = endingEventStatus(signalled);
        endRun(how.c_str(), status, status, true, frame);
        triggerOutputsStop();
        endingByEvent(signalled);
        fflush(nullptr);
        _Exit(status);
    }
}

[[noreturn]] void displayEnded(const std::string &message, const char *how) {
    hostNotice("%s: the run ends", message.c_str());
    claimEnd();
    triggerOutputsRest();
    // the platform ended this run, not patrev: a replay stops here
    const int status = endRun(how, 1, 1, true, pc.frames);
    uartHostStop();
    triggerOutputsStop();
    fflush(nullptr);
    _Exit(status);
}

}  // namespace

void hostStart(const HostSettings &settings) {
    pc.settings = settings;
    pc.startNs = monotonicNs();
    endingEventsStart();
    if (!settings.reportFile.empty()) {
        std::string error;
        if (!reportFileOpen(settings.reportFile, error)) {
            refuseStart("cannot write the report file " + settings.reportFile + ": " + error);
        }
    }
    reportReset();
    windowFocusReset();
    pc.windowEverOpen = false;
    pc.reportDone = false;
    pc.graphicsModeSet = false;
    pc.textModeAgain = false;
    timerPrecisionStart();
    if (settings.realtime && !pc.realtime) {
        std::string refused;
        pc.realtime = realtimeStart(refused);
        if (!pc.realtime) {
            hostNotice("no real-time scheduling: %s", refused.c_str());
        } else if (!refused.empty()) {
            hostNotice("real-time scheduling in part: %s", refused.c_str());
        }
    }
    reportRunStarted(settings, realtimePriorityAsked());
    keyboardReset(pc.keyboard);
    printerPortReset(pc.printer, triggerEvent, nullptr);
    stimulusCountStart(settings, pressEscape);
    displayConfigure(settings);
    vbeBiosReset(pc.bios, modesShown());
    if (!displayPhotodiodeRefusal().empty()) {
        refuseStart(displayPhotodiodeRefusal() + " (--photodiode)");
    }
    if (!triggerOutputsStart(settings)) {
        reportFileDiscard();  // the run never started: no report, nothing half-written
        hostNoticesFlush();
        exit(1);
    }
    triggerOutputsListen(pc.printer);
    pc.com1Present = uartHostStart(settings);
    pc.frames = 0;
    runFrameSet(0);
    pc.triggerSeen = false;
    runOnDisplayEnd(displayEnded);
    pc.recordedPacingHz = 0;
    startRecord(settings);
    pc.endClaimed = false;
    if (!pc.started) {
        atProcessEnd(atProcessExit);
        pc.started = true;
    }
    if (!pc.watchdogStarted && settings.reportAtEnd) {
        std::thread(watchdog).detach();
        pc.watchdogStarted = true;
    }
}

void hostStop() {
    pc.framesDue = false;
    displayClose();
    uartHostStop();
    triggerOutputsStop();
    // the end waited for standard error already, within its bound
    if (!pc.reportDone) {
        hostNoticesFlush();
    }
    fflush(stdout);
}

void hostFinish(int status) {
    processExit(status);  // the report and the status are settled at the process's exit
}

void hostEventFrame(uint64_t frame, int64_t flipNs, bool drew) {
    takeRunEvents();
    reportFrame(frame, flipNs, drew);
    uint8_t dac[RECORD_DAC_VALUES];
    for (int i = 0; i < RECORD_DAC_VALUES; ++i) {
        dac[i] = pc.bios.dac[i / 3][i % 3];
    }
    recordLoad(frame, sinceStartUs(flipNs), dac);
    if (drew && pc.bios.frameWidth > 0 && recordActive()) {
        // hashed as the simulated PC hashes it: a replay compares the two
        recordPicture(frame, vbePictureHash(pc.bios));
    }
    if (pc.frameObserver != nullptr) {
        pc.frameObserver(frame, flipNs);
    }
}

void hostEventTrigger(uint64_t frame, uint8_t value) {
    takeRunEvents();
    recordLpt(frame, sinceStartUs(monotonicNs()), value);
}

void hostEventKey(uint64_t frame, uint8_t byte) {
    takeRunEvents();
    recordKey(frame, byte);
    reportKey(frame, byte);
}

void hostTakeRunEvents() {
    takeRunEvents();
}

void hostSetFrameObserver(void (*observer)(uint64_t, int64_t)) {
    pc.frameObserver = observer;
}

void hostPressKey(uint8_t byte) {
    keyboardPushKey(pc.keyboard, keyboardKeyWordFor(byte));
}

void hostKeyBytes(const uint8_t *bytes, int count) {
    if (count == 2 && bytes[0] == 0) {
        keyboardPushKey(pc.keyboard, static_cast<uint16_t>(bytes[1] << 8));
    } else if (count == 1) {
        keyboardPushKey(pc.keyboard, keyboardKeyWordFor(bytes[0]));
    }
}

HostStatistics hostStatistics() {
    HostStatistics statistics = {};
    displayStatistics(statistics);
    serialDeviceModem(statistics.modemDtr, statistics.modemRts, statistics.modemChanges);
    statistics.serialBytesLost = uartHostBytesLost();
    statistics.serialBytesReceived = uartHostBytesReceived();
    statistics.serialHangups = uartHostHangups();
    statistics.realtime = pc.realtime;
    return statistics;
}

void videoBiosCall(VideoBiosRegs &regs) {
    VbeBiosRegisters registers = {regs.ax, regs.bx, regs.cx, regs.dx};
    uint16_t function = regs.ax;
    bool standardModeSet = (regs.ax >> 8) == VIDEO_SET_STANDARD_MODE;
    vbeBiosCall(pc.bios, registers, static_cast<uint8_t *>(regs.esdi));
    regs.ax = registers.ax;
    regs.bx = registers.bx;
    if ((function == VBE_SET_MODE && registers.ax == VBE_SUCCESS) || standardModeSet) {
        afterModeChange();
    } else if (function == VBE_PALETTE_DATA && (regs.bx & 0xFF) == VBE_PALETTE_SET_RETRACE) {
        bool drew = pc.imageChanged;
        displayPresent(pc.frames + 1, pc.bios.memory.data(), pc.bios.frameBytesPerLine, drew,
                       &pc.bios.dac[0][0]);
        pc.imageChanged = false;
        ++pc.frames;
        runFrameSet(pc.frames);
        hostEventFrame(pc.frames, monotonicNs(), drew);
        if (endingEventPending() != 0) {
            hostPressKey(EscapeKey);  // again each frame, in case a key flush took it
        }
    }
}

uint16_t readFarWord(uint16_t segment, uint16_t offset) {
    return vbeBiosReadFarWord(pc.bios, segment, offset);
}

void writeVideoByte(uint16_t offset, uint8_t value) {
    if (vbeBiosWriteWindow(pc.bios, offset, value)) {
        pc.imageChanged = true;
    }
}

void writeVideoRun(uint16_t offset, uint16_t count, uint8_t first, uint8_t second) {
    if (vbeBiosWriteWindowRun(pc.bios, offset, count, first, second) < count) {
        pc.imageChanged = true;
    }
}

uint8_t portIn(uint16_t port) {
    if (port >= Com1Base && port < Com1Base + UartRegisters) {
        return uartHostRead(static_cast<uint16_t>(port - Com1Base));
    }
    if (port == LPT1_DATA) {
        return printerPortRead(pc.printer);
    }
    return OpenBus;
}

void portOut(uint16_t port, uint8_t value) {
    if (port >= Com1Base && port < Com1Base + UartRegisters) {
        uartHostWrite(static_cast<uint16_t>(port - Com1Base), value);
    } else if (port == LPT1_DATA) {
        printerPortWrite(pc.printer, value);
    }
}

uint16_t readBiosDataWord(uint16_t offset) {
    // a COM1 that cannot be opened is one the BIOS does not list
    if (offset == BDA_COM_PORTS && pc.com1Present) {
        return Com1Base;
    }
    return 0;
}

int32_t millisecondsSinceStart() {
    return static_cast<int32_t>((monotonicNs() - pc.startNs) / NanosecondsPerMillisecond);
}

void waitForInterrupt() {
    pumpDisplay();
    sleepForNs(InterruptWaitNs);
}

void *allocateZeroed(uint16_t count, uint16_t size) {
    return calloc(count, size);
}

void releaseBlock(void *block) {
    free(block);
}

bool keyAvailable() {
    pumpDisplay();
    return keyboardByteAvailable(pc.keyboard);
}

uint8_t readKey() {
    while (!keyAvailable()) {
        sleepForNs(KeyWaitNs);
    }
    uint8_t byte = static_cast<uint8_t>(keyboardReadByte(pc.keyboard));
    hostEventKey(pc.frames, byte);
    return byte;
}

FarVector getInterruptVector(uint8_t number) {
    return pc.vectors[number];
}

void setInterruptVector(uint8_t number, FarVector vector) {
    pc.vectors[number] = vector;
}

FarVector interruptEntryFor(InterruptHandler handler) {
    (void)handler;  // no hardware interrupt reaches a program on this platform
    return 0;
}

double squareRoot(double value) {
    return sqrt(value);
}

double arcSine(double value) {
    return asin(value);
}
