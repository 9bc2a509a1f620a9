// COM1 on a desktop PC: the shared 16550 model with the serial device (serial_device.h) as its
// line.
//
//  [X] LCR and divisor as the line settings (115200 / divisor baud, data bits, parity, stop bits)
//  [X] MCR's DTR and RTS as the modem lines; the program drives RTS
//  [X] Bytes the device delivers into the receive FIFO only as far as it has room, at most at
//      the line's rate, and none while the program's RTS is down: the rest waits in the
//      operating system's buffer, so no byte it received is lost here
//  [X] A loss the operating system reports shows as the UART's overrun
//  [X] The remote lines the program drops as damaged: one notice each, the run report
//  [X] A device that hangs up or fails (a USB adapter pulled): COM1 goes quiet with one notice,
//      and the same path is opened again, with the program's line settings, when it returns;
//      off the frame path, and only when the path names the same device again
#include "platform/desktop/uart_host.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/desktop/clock.h"
#include "platform/desktop/device_reopen.h"
#include "platform/desktop/notices.h"
#include "platform/desktop/run_events.h"
#include "platform/desktop/trigger_devices.h"
#include "platform/devices/uart16550.h"
#include "platform/pc.h"
#include "platform/pc_hardware.h"
#include "platform/record/session_record.h"

namespace {
// The rates a divisor is rounded to: those of a PC's serial ports.
const uint32_t standardBauds[] = {50,   75,   110,  134,  150,   200,   300,   600,   1200,
                                  1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

uint32_t nearestStandardBaud(uint32_t baud) {
    uint32_t best = standardBauds[0];
    for (uint32_t standard : standardBauds) {
        uint32_t distance = standard > baud ? standard - baud : baud - standard;
        uint32_t bestDistance = best > baud ? best - baud : baud - best;
        if (distance < bestDistance) {
            best = standard;
        }
    }
    return best;
}
}  // namespace

LineSettings lineSettingsFrom(uint8_t lcr, uint16_t divisor) {
    LineSettings settings;
    // divisor 0 counts as 65536 on the 16550
    uint32_t fullDivisor = divisor == 0 ? 65536u : divisor;
    settings.baud = nearestStandardBaud(UART_CLOCK_DIVIDEND / fullDivisor);
    settings.dataBits = static_cast<uint8_t>(5 + (lcr & LCR_WORD_LENGTH_MASK));
    settings.stopBits = (lcr & LCR_TWO_STOP_BITS) != 0 ? 2 : 1;
    if ((lcr & LCR_PARITY_ENABLE) == 0) {
        settings.parity = 'N';
    } else if ((lcr & LCR_STICK_PARITY) != 0) {
        settings.parity = (lcr & LCR_EVEN_PARITY) != 0 ? 'S' : 'M';
    } else {
        settings.parity = (lcr & LCR_EVEN_PARITY) != 0 ? 'E' : 'O';
    }
    return settings;
}

// Bytes the device delivers wait in the operating system until the receive FIFO has room for
// them, as a sender with RTS/CTS waits for the line: patrev's ring, not the 16 bytes of the
// FIFO, is then the only limit, and its RTS stops the flow long before the ring is full.
namespace {
const int ReadChunk = 64;
// What the line could have brought while nobody looked, in characters: a burst after a quiet
// spell arrives at once, and one drain never takes more than the ring's margin above its high
// mark (a quarter of it).
const uint64_t LineCreditCharacters = 128;
const int64_t NanosecondsPerMicrosecond = 1000;

struct HostCom1 {
    Uart16550 uart;
    bool connected = false;
    int64_t pollIntervalNs = 0;
    int64_t lastPollNs = 0;
    int64_t lastPollCoarseNs = 0;
    bool lineApplied = false;
    uint8_t appliedLcr = 0;
    uint16_t appliedDivisor = 0;
    uint32_t bytesLost = 0;
    uint32_t lostAtLastDrop = 0;
    uint32_t lostAtLastOverrun = 0;
    uint64_t bytesReceived = 0;
    uint64_t lineFreeNs = 0;  // the line's time up to which its characters were taken
    bool backlog = false;     // the last read took all it asked for: more may wait
    std::string path;
    bool lost = false;  // the device went away: COM1 is quiet until it is back
    uint32_t hangups = 0;
    uint64_t lastAccessNs = 0;
    DeviceIdentity identity;  // the device opened at start, the only one taken up again
    // what the device that comes back is set to off the frame path: the program's settings at
    // the loss
    bool reopenLineSet = false;
    uint8_t reopenLcr = 0;
    uint16_t reopenDivisor = 0;
    bool reopenDtr = false;
    bool reopenRts = false;
};
HostCom1 com1;

void deviceLost(int error) {
    serialDeviceClose();
    com1.connected = false;
    com1.lost = true;
    ++com1.hangups;
    uint64_t frame = runFrameNumber();
    hostNotice(
        "the serial device %s went away at frame %llu: %s: COM1 is quiet, the stimulus "
        "goes on",
        com1.path.c_str(), static_cast<unsigned long long>(frame), strerror(error));
    runTellDevice(frame, com1.path, true, strerror(error));
    // the program's line as it is now; one it changes before the device is back is set on
    // the frame path, as any change is
    uint8_t lcr = com1.uart.lcr;
    uint16_t divisor = uartDivisor(com1.uart);
    uint8_t outputs = uartModemOutputs(com1.uart);
    com1.reopenLineSet = (lcr & LCR_DLAB) == 0;
    com1.reopenLcr = lcr;
    com1.reopenDivisor = divisor;
    com1.reopenDtr = (outputs & MCR_DTR) != 0;
    com1.reopenRts = (outputs & MCR_RTS) != 0;
    ReopenRequest request;
    request.path = com1.path;
    request.identity = com1.identity;
    bool lineSet = com1.reopenLineSet;
    LineSettings line = lineSettingsFrom(lcr, divisor);
    bool breakOn = (lcr & LCR_BREAK) != 0;
    bool dtr = com1.reopenDtr;
    bool rts = com1.reopenRts;
    request.open = [=](const char *at, int &openError) {
        return serialLineOpen(at, lineSet ? &line : nullptr, breakOn, dtr, rts, openError);
    };
    request.close = [](int fd) { serialLineClose(fd); };
    reopenLookFor(ReopenCom1, request);
}

// Takes up what the looking thread opened: the same device, with the line settings and modem
// lines the program set.
void reopenDevice() {
    int fd = -1;
    DeviceIdentity stranger;
    ReopenFound found = reopenTake(ReopenCom1, fd, stranger);
    if (found == ReopenStranger) {
        hostNotice(
            "the serial device %s now names another device (%s, not %s): it is not taken up, "
            "COM1 stays quiet",
            com1.path.c_str(), deviceIdentityText(stranger).c_str(),
            deviceIdentityText(com1.identity).c_str());
        return;
    }
    if (found != ReopenBack) {
        return;
    }
    serialDeviceAdopt(fd, com1.reopenDtr, com1.reopenRts);
    com1.lost = false;
    com1.connected = true;
    com1.lineApplied = com1.reopenLineSet;
    com1.appliedLcr = com1.reopenLcr;
    com1.appliedDivisor = com1.reopenDivisor;
    uint64_t frame = runFrameNumber();
    hostNotice("the serial device %s is back at frame %llu: COM1 receives again", com1.path.c_str(),
               static_cast<unsigned long long>(frame));
    runTellDevice(frame, com1.path, false, "");
}

uint64_t uartNow() {
    return static_cast<uint64_t>(monotonicNs());
}

void toDevice(uint64_t nowNs);

// Characters the line can have delivered by nowNs, at most the FIFO's room.
int lineAllows(uint64_t nowNs) {
    const uint64_t characterNs = uartCharacterNs(com1.uart);
    const uint64_t creditNs = LineCreditCharacters * characterNs;
    if (nowNs > creditNs && com1.lineFreeNs < nowNs - creditNs) {
        com1.lineFreeNs = nowNs - creditNs;
    }
    const uint64_t characters =
        nowNs > com1.lineFreeNs ? (nowNs - com1.lineFreeNs) / characterNs : 0;
    const uint64_t capacity = com1.uart.fifoEnabled ? UART_RECEIVE_FIFO_SIZE : 1;
    const uint64_t room = com1.uart.receiveCount < capacity ? capacity - com1.uart.receiveCount : 0;
    return static_cast<int>(characters < room ? characters : room);
}

void pollDevice(int64_t nowNs) {
    // an emptied FIFO with more waiting is filled at once: the line's rate is the limit then
    const bool refill = com1.backlog && com1.uart.receiveCount == 0;
    if (!refill && nowNs - com1.lastPollNs < com1.pollIntervalNs) {
        return;
    }
    if (com1.lost) {
        reopenDevice();
        if (!com1.connected) {
            return;
        }
        toDevice(static_cast<uint64_t>(nowNs));
    }
    if (!com1.connected) {
        return;
    }
    com1.lastPollNs = nowNs;
    com1.lastPollCoarseNs = coarseMonotonicNs();
    // RTS down (or the line cut off by loopback): the sender holds, and what it sent stays
    // with the operating system
    if ((uartModemOutputs(com1.uart) & MCR_RTS) == 0) {
        return;
    }
    const uint64_t now = static_cast<uint64_t>(nowNs);
    int wanted = lineAllows(now);
    if (wanted == 0) {
        return;
    }
    uint8_t bytes[ReadChunk];
    int error = 0;
    const int got = serialDeviceRead(bytes, wanted, error);
    if (got < 0) {
        deviceLost(error);
        return;
    }
    com1.backlog = got == wanted;
    if (got == 0) {
        return;
    }
    const uint32_t lost = serialDeviceLost();
    if (lost > 0) {
        // lost before these bytes arrived: the program sees an overrun before them
        com1.bytesLost += lost;
        uartLineLost(com1.uart, lost);
    }
    com1.bytesReceived += static_cast<uint64_t>(got);
    com1.lineFreeNs += static_cast<uint64_t>(got) * uartCharacterNs(com1.uart);
    for (int i = 0; i < got; ++i) {
        uartReceiveByte(com1.uart, bytes[i], 0, now);  // room was asked first
    }
}

// What the program wrote into the UART, out to the device: line settings once the divisor
// latch is closed again, the modem lines, the bytes that finished sending.
void toDevice(uint64_t nowNs) {
    if (!com1.connected) {
        return;
    }
    uint8_t lcr = com1.uart.lcr;
    uint16_t divisor = uartDivisor(com1.uart);
    if ((lcr & LCR_DLAB) == 0 &&
        (!com1.lineApplied || lcr != com1.appliedLcr || divisor != com1.appliedDivisor)) {
        serialDeviceApply(lineSettingsFrom(lcr, divisor), (lcr & LCR_BREAK) != 0);
        com1.lineApplied = true;
        com1.appliedLcr = lcr;
        com1.appliedDivisor = divisor;
    }
    uint8_t outputs = uartModemOutputs(com1.uart);
    serialDeviceSetModem((outputs & MCR_DTR) != 0, (outputs & MCR_RTS) != 0);
    uartAdvance(com1.uart, nowNs);
    uint8_t byte = 0;
    int error = 0;
    while (uartTakeTransmitted(com1.uart, byte)) {
        if (!serialDeviceWrite(byte, error)) {
            deviceLost(error);
            return;
        }
    }
}
}  // namespace

bool uartHostStart(const HostSettings &settings) {
    com1 = HostCom1{};
    com1.lastAccessNs = uartNow();
    uartReset(com1.uart, true);
    com1.pollIntervalNs =
        static_cast<int64_t>(settings.serialPollMicroseconds) * NanosecondsPerMicrosecond;
    serialDeviceClose();
    if (settings.serialDevice.empty()) {
        return true;  // an empty COM socket: the UART is there, no line behind it
    }
    if (!serialDeviceOpen(settings.serialDevice.c_str())) {
        const int error = errno;
        hostNotice("cannot open the serial device %s: %s%s", settings.serialDevice.c_str(),
                   strerror(error), triggerDeviceHint(TriggerSerial, error));
        return false;
    }
    com1.connected = true;
    com1.path = settings.serialDevice;
    com1.identity = serialDeviceIdentity();
    // a connected sender: its CTS, DSR and DCD as seen at the PC's side
    uartSetModemInputs(com1.uart, MSR_CTS | MSR_DSR | MSR_DCD);
    com1.uart.modemDeltas = 0;
    return true;
}

void uartHostStop() {
    reopenForget(ReopenCom1);
    serialDeviceClose();
    com1.connected = false;
}

namespace {
// LCR, MCR and SCR neither show nor start anything that depends on the time.
bool timeless(uint16_t registerOffset) {
    return registerOffset == UART_LCR || registerOffset == UART_MCR || registerOffset == UART_SCR;
}

// The time of an access. The timeless registers take the last reading: a poll's read-modify-write
// of MCR after its LSR read then costs no clock reads (a third of a draw's time went to them).
uint64_t accessTime(uint16_t registerOffset) {
    if (!timeless(registerOffset)) {
        com1.lastAccessNs = uartNow();
    }
    return com1.lastAccessNs;
}
}  // namespace

// The program's reads of LSR and RBR since the last palette load: where in the frame a byte was
// read, which the simulated PC counts alike when it replays the record.
uint64_t receiveReadsFrame = 0;
uint32_t receiveReads = 0;

// Nothing received, no error, nothing being sent: a line status read only says so.
bool idle() {
    const Uart16550 &uart = com1.uart;
    return !uartReceiveReady(uart) && uart.transmitCount == 0 && !uart.shifting &&
           uart.sent.empty();
}

// The program's reads of LSR and RBR in this frame, for the record's points.
void countReceiveRead() {
    if (receiveReadsFrame != runFrameNumber()) {
        receiveReadsFrame = runFrameNumber();
        receiveReads = 0;
    }
    ++receiveReads;
}

uint8_t uartHostRead(uint16_t registerOffset) {
    if (registerOffset == UART_LSR && idle() && !com1.backlog && !com1.lost &&
        (!com1.connected || coarseMonotonicNs() - com1.lastPollCoarseNs < com1.pollIntervalNs)) {
        // a draw's poll between two looks at the device: no clock read, no model
        countReceiveRead();
        return LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY;
    }
    uint64_t now = accessTime(registerOffset);
    if (registerOffset == UART_LSR || registerOffset == UART_RBR) {
        countReceiveRead();
        pollDevice(static_cast<int64_t>(now));
        if (registerOffset == UART_LSR && idle()) {
            return LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY;  // a draw's poll, most of the time
        }
    }
    bool dataReady = com1.uart.receiveCount > 0;
    uint8_t value = uartRead(com1.uart, registerOffset, now);
    if (registerOffset == UART_RBR && (com1.uart.lcr & LCR_DLAB) == 0 && dataReady) {
        runTellSerialByte(runFrameNumber(), receiveReads, value);
    }
    if (registerOffset == UART_LSR && (value & LSR_OVERRUN) != 0) {
        // where the program saw it: a replay shows it at the same read
        runTellOverrun(runFrameNumber(), receiveReads, com1.bytesLost - com1.lostAtLastOverrun);
        com1.lostAtLastOverrun = com1.bytesLost;
    }
    // reading a timeless register at the last access's time changes nothing to pass on
    if (!timeless(registerOffset)) {
        toDevice(now);
    }
    return value;
}

void uartHostWrite(uint16_t registerOffset, uint8_t value) {
    if (registerOffset == UART_MCR && value == com1.uart.mcr && idle() && !com1.lost) {
        return;  // the poll's rewrite of DTR and RTS as they are
    }
    uint64_t now = accessTime(registerOffset);
    uartWrite(com1.uart, registerOffset, value, now);
    toDevice(now);
}

void remoteLineDropped(const char *text, int16_t length) {
    const uint64_t frame = runFrameNumber();
    const std::string line(text, length > 0 ? static_cast<size_t>(length) : 0);
    const uint32_t lost = com1.bytesLost - com1.lostAtLastDrop;
    com1.lostAtLastDrop = com1.bytesLost;
    hostNotice("a remote line damaged on the line was not carried out at frame %llu: \"%s\"",
               static_cast<unsigned long long>(frame), recordEscape(line).c_str());
    runTellLineDropped(frame, line, lost);
}

uint32_t uartHostBytesLost() {
    return com1.bytesLost;
}

uint64_t uartHostBytesReceived() {
    return com1.bytesReceived;
}

uint32_t uartHostHangups() {
    return com1.hangups;
}
