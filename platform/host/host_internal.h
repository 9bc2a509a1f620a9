// Links between the modern-PC platform's own files; not for the core.
#ifndef PLATFORM_HOST_HOST_INTERNAL_H
#define PLATFORM_HOST_HOST_INTERNAL_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host/host.h"

// --- Retrace clock (retrace_clock.cpp): stands in for a display without vsync. Retrace k falls
// at start + k / rate exactly, so a late frame never shifts the later ones.
struct RetraceClock {
    int64_t startNs;
    uint32_t milliHz;
    int64_t lastIndex;  // retrace of the last wait; -1 before the first
    uint64_t missed;    // retraces that passed without a wait for them
    uint64_t drawn;     // retraces that passed while the program drew
};

int64_t monotonicNs();
void retraceClockStart(RetraceClock &clock, uint32_t milliHz, int64_t nowNs);
int64_t retraceDeadline(const RetraceClock &clock, int64_t index);
// The time of retrace number index.
int64_t retraceClaimNext(RetraceClock &clock, int64_t nowNs);
// The first retrace strictly after nowNs: counts the ones skipped since the last claim, returns
// its time.
void retraceClockDrew(RetraceClock &clock, int64_t nowNs);
// The program drew since the last load: retraces that passed up to nowNs are the draw's (a
// phase lengthened by it), not missed ones.
void retraceClockFlipped(RetraceClock &clock, int64_t nowNs, bool drew);
// The flip of the last claim happened at nowNs: retraces that passed since the claimed one
// showed no new picture; they count as missed, or as the draw's when the flip shows a new image.

// Under vsync: each flip's time placed on the grid of retraces, never an interval rounded on
// its own, so that many flips a little more than a period apart add up to the retraces they
// lost. The grid starts at the first flip and follows the earliest returns; a flip may return up
// to three quarters of a period after its retrace.
struct FlipGrid {
    double periodNs;    // the reported rate's
    double anchorNs;    // the earliest return from the last flip's retrace, as the flips place it
    int64_t lastIndex;  // the retrace of the last flip; -1 before the first
};
void flipGridStart(FlipGrid &grid, uint32_t milliHz);
int64_t flipGridPlace(FlipGrid &grid, int64_t flipNs);
// The retraces that passed without a new picture since the previous flip (0 for the first).
void sleepUntilNs(int64_t deadlineNs);
// Returns no earlier than deadlineNs (sleeps, then spins the last stretch).

uint32_t hostFrame();
// Palette loads completed so far: the frame of the session record's lines (pc_host.cpp).

// --- Index image through the DAC (display_sdl.cpp).
void buildDacLookup(const uint8_t *dacRgb, uint32_t lookup[256]);
// dacRgb: 256 entries of red, green, blue, 6 bits each; lookup: 0xFFRRGGBB, each value scaled
// to 8 bits as the simulated PC's picture does (vbeDacTo8Bit).
void convertIndexImage(const uint8_t *indices, uint32_t indexPitch, uint16_t width, uint16_t height,
                       const uint32_t lookup[256], uint32_t *pixels, uint32_t pixelPitch);
// pixelPitch in pixels.

struct Placement {
    int32_t x;
    int32_t y;
};
Placement centreImage(int32_t imageWidth, int32_t imageHeight, int32_t outputWidth,
                      int32_t outputHeight);
// Where an unscaled image goes on an output of that size (negative: cropped evenly).

// --- Display (display_sdl.cpp).
struct VbeModeSize {
    uint16_t width;
    uint16_t height;
};
void displayConfigure(const HostSettings &settings);
bool displayOpen(uint16_t width, uint16_t height);
// Opens the window for a mode; false (with a message on standard error) when SDL cannot.
void displayClose();
bool displayIsOpen();
void displayPresent(const uint8_t *indices, uint32_t indexPitch, bool imageChanged,
                    const uint8_t *dacRgb);
// Converts when the image or the DAC changed, waits for the retrace and flips; returns after.
void displayPumpEvents();
// Takes the window's events: keys into the keyboard queue (through hostKeyBytes).
void displayStatistics(HostStatistics &statistics);
bool displayStartVideo();
// SDL's video once per process; false (said once on standard error) when there is no display.
std::vector<VbeModeSize> displayModesShown(const std::vector<VbeModeSize> &table);
// Of the resolution table, the sizes the display in use shows 1:1 (all of them where the video
// cannot be started: the first mode set then says why). Says on standard error the output's
// size and the sizes kept when any is left out.
void displayTriggerByte(uint8_t value);
// The program wrote the trigger byte: the first one starts the count of missed retraces (the
// start-up's loads before it are not counted), each one sets the photodiode patch.
struct MissedFrame {
    uint64_t frame;     // the palette load whose flip came late
    uint32_t retraces;  // retraces that passed before it without a new picture
};
const std::vector<MissedFrame> &displayMissedFrames();

// --- The DAC on the GPU (display_gl.cpp): index image and palette as textures, a shader
// looks the colours up.
struct SDL_Window;
bool gpuDisplayOpen(SDL_Window *window, uint16_t width, uint16_t height, bool vsync,
                    std::string &why);
// A GL context on the window (made with SDL_WINDOW_OPENGL), the shader and the two textures for
// a mode of that size; false with the reason when any of it cannot be had.
void gpuDisplayClose();
bool gpuDisplayIsOpen();
std::string gpuDescription();
// The GL version and renderer, for the notice.
void gpuUploadImage(const uint8_t *indices, uint32_t indexPitch);
void gpuUploadPalette(const uint8_t *dacRgb);
// dacRgb: 256 entries of red, green, blue, 6 bits each, scaled as buildDacLookup does.
struct GpuSquare {
    int32_t x;  // top left corner in the drawable
    int32_t y;
    int32_t size;  // 0: none
    bool white;    // else black
};
void gpuDraw(int32_t x, int32_t y, const GpuSquare &square);
// Black, then the image unscaled with its top left corner at (x, y) of the drawable, then the
// square over it (the photodiode patch); issued at once.
void gpuFlip();
void gpuClearAndFlip();
// Black over the whole drawable, shown (the vsync probe).
struct DisplayModeInUse {
    bool known;     // a window was opened
    int32_t width;  // the output's size in pixels (the mode in use)
    int32_t height;
    bool switched;   // --display-mode=switch: a mode of the image's size was set
    int32_t imageX;  // the image's top left corner on the output
    int32_t imageY;
    const char *photodiodeCorner;  // nullptr: no patch
    int32_t photodiodeSize;
    int32_t photodiodeX;
    int32_t photodiodeY;
    bool photodiodeOnBlack;  // beside the image; else over its corner
    uint16_t imageWidth;
    uint16_t imageHeight;
    int32_t reportedHz;  // as the display reports it; 0 when it reports none
    double pacingHz;     // the retrace clock's rate, or the reported rate under vsync
    bool vsync;
};
DisplayModeInUse displayModeInUse();

// --- The Wayland display behind XWayland (display_xwayland.cpp, where libwayland-client is).
struct WaylandOutput {
    int32_t scale;
    int32_t width;  // the current mode in pixels
    int32_t height;
};
bool xwaylandOutputs(std::vector<WaylandOutput> &found);
// The outputs of the Wayland display named by WAYLAND_DISPLAY; false when it cannot be asked.

// --- The display going away (display_lost_x11.cpp, pc_host.cpp).
void displayWatchForLoss();
// Once the video subsystem is up: a lost connection to the display ends the run.
[[noreturn]] void hostDisplayLost();
bool x11WindowPlace(SDL_Window *window, int &x, int &y, int &width, int &height);
// Where the X server has the window on its screen; false when it is not an X11 window, or not
// shown yet.
// Message, report, devices released, exit status 1; nothing of the display is touched again.

// --- Keyboard translation (keyboard_sdl.cpp).
int translateKeyDown(int32_t keycode, uint16_t modifiers, uint8_t bytes[2]);
// The bytes a DOS program reads for a key without text (Escape 27, Enter 13, an extended key
// 0 and its PC scan code); 0 for keys whose text comes as a text event, or that give nothing.
int translateText(const char *utf8, uint8_t bytes[2]);
// A typed character: its ASCII byte, or nothing for a character outside ASCII.
void hostKeyBytes(const uint8_t *bytes, int count);
// Into the keyboard queue (pc_host.cpp).

// --- Serial device (serial_termios.cpp).
struct LineSettings {
    uint32_t baud;
    uint8_t dataBits;  // 5 to 8
    char parity;       // 'N', 'O', 'E', 'M' (mark) or 'S' (space)
    uint8_t stopBits;  // 1 or 2
};
LineSettings lineSettingsFrom(uint8_t lcr, uint16_t divisor);
uint32_t nearestStandardBaud(uint32_t baud);

bool serialDeviceOpen(const char *path);
// false (errno kept) when the device cannot be opened.
bool serialDeviceIsOpen();
int serialDeviceFd();
void serialDeviceClose();
void serialDeviceApply(const LineSettings &settings, bool breakOn);
void serialDeviceSetModem(bool dtr, bool rts);
// The DTR and RTS lines, set only when they change.
int serialDeviceRead(uint8_t *bytes, int most, int &error);
// Non-blocking: 0 when nothing waits, -1 (errno in error) when the device hung up or went away.
bool serialDeviceWrite(uint8_t byte, int &error);
// false (errno in error) when the device went away; a full buffer loses the byte quietly.
void serialDeviceModem(bool &dtr, bool &rts, uint32_t &changes);

// --- Devices that went away, looked for again off the frame path (device_reopen.cpp).
struct DeviceIdentity {
    bool known = false;
    bool character = false;   // a character device: its device number is what it is
    uint64_t number = 0;      // the device number of a character device, else the inode
    uint64_t filesystem = 0;  // the inode's filesystem
};
DeviceIdentity deviceIdentityOf(int fd);
bool sameDevice(const DeviceIdentity &a, const DeviceIdentity &b);
std::string deviceIdentityText(const DeviceIdentity &identity);
// "character device 136:5" or "inode 1234", for a notice.
enum { ReopenCom1 = 0, ReopenFirstTrigger = 1, ReopenSlots = 4 };
struct ReopenRequest {
    std::string path;
    DeviceIdentity identity;              // the device that went away
    std::function<int(int &error)> open;  // opens and sets it up (on the looking thread)
    std::function<void(int fd)> close;    // for one opened and then not wanted
};
void reopenLookFor(int slot, const ReopenRequest &request);
// From now on the path is looked at four times a second, opened when it names that device.
enum ReopenFound { ReopenNothing, ReopenBack, ReopenStranger };
ReopenFound reopenTake(int slot, int &fd, DeviceIdentity &stranger);
// Never waits. ReopenBack: fd is the device, opened and set up again; the slot stops looking.
// ReopenStranger, once per request: the path names another device (stranger), which is left
// alone; the slot goes on looking for the one that went.
void reopenForget(int slot);
// Stops looking; a device found and not taken is closed.

// --- COM1: the 16550 model with the serial device as its line (serial_termios.cpp).
bool uartHostStart(const HostSettings &settings);
// false when a device is named and cannot be opened: the BIOS then lists no COM1.
void uartHostStop();
uint8_t uartHostRead(uint16_t registerOffset);
void uartHostWrite(uint16_t registerOffset, uint8_t value);
uint32_t uartHostBytesLost();
uint64_t uartHostBytesReceived();
uint32_t uartHostHangups();

// --- ppdev (lpt_ppdev.cpp).
int ppdevOpen(const char *path, int &error);
// Opens and claims the port once; its descriptor, or -1 with errno in error.
bool ppdevWrite(int fd, uint8_t value, int &error);
void ppdevClose(int fd);

// --- Trigger outputs (trigger_outputs.cpp): outer sides of the printer port model, each a
// listener of the data register's writes.
enum TriggerKind { TriggerParport, TriggerSerial, TriggerFile };
struct TriggerOutput {
    TriggerKind kind;
    std::string path;
    uint32_t baud;  // serial only
    int fd = -1;
    bool openedAtStart = false;
    bool down = false;      // failed during the run and closed: reopened when it returns
    bool stalled = false;   // writes fail (a full buffer) while the device stays open
    bool haveSent = false;  // serial: the interface holds lastSent on its lines
    uint8_t lastSent = 0;
    bool haveWanted = false;  // the last value the data register asked for
    uint8_t lastWanted = 0;
    uint64_t written = 0;
    uint64_t failed = 0;    // bytes that should have reached it and did not
    uint32_t failures = 0;  // times it stopped taking bytes
    uint32_t reopened = 0;
    DeviceIdentity identity;  // the device opened at start, the only one taken up again
};
bool triggerOutputsStart(const HostSettings &settings);
// Opens every named output before the screen changes; false, with the reason on standard error,
// when one cannot be opened (a recording without its triggers does not start).
void triggerOutputsNoticeNone();
// Says on standard error that no output is named, if so; at the first graphics mode, so that
// patrev's usage text and option errors come alone.
void triggerOutputsListen(struct PrinterPort &port);
void triggerOutputsStop();
const std::vector<TriggerOutput> &triggerOutputs();
const char *triggerKindName(TriggerKind kind);
bool triggerBaudKnown(uint32_t baud);
// A rate the serial trigger interface can be set to.

// --- Notices during the run (host_notice.cpp): queued and written to standard error by a
// thread of their own, so that a slow or blocked standard error never costs a frame.
void hostNotice(const char *format, ...) __attribute__((format(printf, 1, 2)));
void hostNoticeText(const std::string &text);
// Lines written as they are, after the notices before them; never dropped (the run's report).
void hostNoticesFlush();
// Waits (a bounded time) until every queued notice is written.
uint64_t hostNoticesDropped();
// Notices left out because the queue was full (standard error took them too slowly).
uint64_t hostFrameNumber();
// Palette loads so far: the number of the frame on the screen.

// --- Run events (pc_host.cpp): the points of the frame loop where platform records hook in.
void hostEventFrame(uint64_t frame, int64_t flipNs, bool drew);
// A palette load returned after its flip; drew: the program wrote video memory since the last.
void hostEventTrigger(uint64_t frame, uint8_t value);
// The program wrote the trigger byte (the printer port's data register).
void hostEventSerialByte(uint64_t frame, uint32_t point, uint8_t byte);
// The program's driver read a byte from COM1's receive register.
void hostEventKey(uint64_t frame, uint8_t byte);
// The program read a key byte.
void hostEventDevice(uint64_t frame, const char *device, bool lost, const char *reason);
// A device went away (lost) or came back.

// --- The run report (run_report.cpp).
void reportReset();
void reportRunStarted(const HostSettings &settings, int realtimePriorityAsked);
// What the run was started with, and the scheduling the frame thread has now.
void reportSerialByte(uint64_t frame, uint8_t byte);
void reportKey(uint64_t frame, uint8_t byte);
// The inputs that change the stimulus settings: the program read this byte in this frame.
void reportFrame(uint64_t frame, int64_t flipNs, bool drew);
void reportCountFromHere();
// The first trigger byte: the frame intervals and rates are those of the frames after it.
struct ReportEnd {
    const char *how;  // "Escape", "signal SIGTERM", "fatal exit", "display lost"
    int status;       // the process's exit status
};
std::string reportText(const ReportEnd &end);
// The lines for standard error; the first says whether a retrace was missed or a trigger failed.
std::string reportJson(const ReportEnd &end);
bool reportFileOpen(const std::string &path, std::string &error);
// Checked at start: the target is a regular file or can be made one, in a folder that exists and
// is writable (a partial file next to it, renamed over it at the end).
bool reportFileWrite(const ReportEnd &end, std::string &error);
void reportFileDiscard();

#endif
