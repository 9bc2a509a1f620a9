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
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/devices/printer_port.h"
#include "platform/host/host_internal.h"

namespace {
struct BaudRate {
    uint32_t baud;
    speed_t speed;
};
const BaudRate baudRates[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

std::vector<TriggerOutput> outputs;

speed_t speedOf(uint32_t baud) {
    for (const BaudRate &rate : baudRates) {
        if (rate.baud == baud) {
            return rate.speed;
        }
    }
    return B115200;
}

// The interface as a plain byte pipe: 8N1, no flow control, no echo, no line discipline.
int openSerialInterface(const TriggerOutput &output, int &error) {
    int fd = open(output.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    termios line;
    if (tcgetattr(fd, &line) != 0) {
        error = errno;  // ENOTTY: not a serial device
        close(fd);
        return -1;
    }
    cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | HUPCL);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    cfsetispeed(&line, speedOf(output.baud));
    cfsetospeed(&line, speedOf(output.baud));
    if (tcsetattr(fd, TCSANOW, &line) != 0) {
        error = errno;
        close(fd);
        return -1;
    }
    return fd;
}

// A FIFO is opened for writing only, without waiting: with no reader that fails (ENXIO), and a
// reader that goes away later shows as EPIPE instead of bytes piling up unread.
int openFile(const TriggerOutput &output, int &error) {
    struct stat status;
    bool fifo = stat(output.path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
    int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | (fifo ? 0 : O_CREAT | O_APPEND);
    int fd = open(output.path.c_str(), flags, 0644);
    if (fd < 0) {
        error = errno;
    }
    return fd;
}

int openOutput(const TriggerOutput &output, int &error) {
    switch (output.kind) {
        case TriggerParport:
            return ppdevOpen(output.path.c_str(), error);
        case TriggerSerial:
            return openSerialInterface(output, error);
        default:
            return openFile(output, error);
    }
}

void closeOutput(TriggerOutput &output) {
    if (output.fd < 0) {
        return;
    }
    if (output.kind == TriggerParport) {
        ppdevClose(output.fd);
    } else {
        close(output.fd);
    }
    output.fd = -1;
}

bool writeOutput(TriggerOutput &output, uint8_t value, int &error) {
    if (output.kind == TriggerParport) {
        return ppdevWrite(output.fd, value, error);
    }
    ssize_t written = 0;
    do {
        written = write(output.fd, &value, 1);
    } while (written < 0 && errno == EINTR);
    if (written == 1) {
        return true;
    }
    error = written < 0 ? errno : EAGAIN;
    return false;
}

// Errors after which the device is gone (unplugged, hung up, its reader closed), as opposed to
// one that is only full for now.
bool deviceGone(int error) {
    return error == EPIPE || error == EIO || error == ENODEV || error == ENXIO || error == EBADF ||
           error == ESHUTDOWN;
}

const char *hintFor(const TriggerOutput &output, int error) {
    if (output.kind == TriggerParport && error == ENXIO) {
        return " (the printer driver holds the port: unload the module lp)";
    }
    if (error == EACCES) {
        return output.kind == TriggerParport ? " (join the group lp)" : " (join the group dialout)";
    }
    if (output.kind == TriggerSerial && error == ENOTTY) {
        return " (not a serial device)";
    }
    if (output.kind == TriggerFile && error == ENXIO) {
        return " (a FIFO with no reader)";
    }
    return "";
}

void lookForAgain(const TriggerOutput &output) {
    ReopenRequest request;
    request.path = output.path;
    request.identity = output.identity;
    TriggerOutput copy = output;  // the thread's own: the list is the frame path's
    request.open = [copy](int &error) { return openOutput(copy, error); };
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
    uint64_t frame = hostFrameNumber();
    if (deviceGone(error)) {
        closeOutput(output);
        output.down = true;
        output.stalled = false;
        ++output.failures;
        lookForAgain(output);
        hostNotice(
            "the trigger device %s failed at frame %llu: %s: the stimulus goes on, "
            "its triggers are lost until it is back",
            output.path.c_str(), static_cast<unsigned long long>(frame), strerror(error));
        hostEventDevice(frame, output.path.c_str(), true, strerror(error));
    } else if (!output.stalled) {
        output.stalled = true;
        ++output.failures;
        hostNotice(
            "the trigger device %s takes no bytes from frame %llu: %s: the stimulus "
            "goes on, its triggers are lost until it takes them again",
            output.path.c_str(), static_cast<unsigned long long>(frame), strerror(error));
        hostEventDevice(frame, output.path.c_str(), true, strerror(error));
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
    uint64_t frame = hostFrameNumber();
    hostNotice("the trigger device %s is back at frame %llu", output.path.c_str(),
               static_cast<unsigned long long>(frame));
    hostEventDevice(frame, output.path.c_str(), false, "");
    return true;
}

// A serial interface is written only on a change: between changes a hang-up is looked for, so
// that a pulled interface is told at once, not at the next phase.
bool hungUp(const TriggerOutput &output) {
    pollfd state = {output.fd, POLLOUT, 0};
    return poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void onWrite(void *context, uint8_t value) {
    TriggerOutput &output = outputs[*static_cast<const size_t *>(context)];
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
        if (hungUp(output)) {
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
                   static_cast<unsigned long long>(hostFrameNumber()));
        hostEventDevice(hostFrameNumber(), output.path.c_str(), false, "");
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
    for (const BaudRate &rate : baudRates) {
        if (rate.baud == baud) {
            return true;
        }
    }
    return false;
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
        fprintf(stderr, "patrev: cannot %s the %s %s: %s%s: the run does not start\n", verb, noun,
                output.path.c_str(), strerror(error), hintFor(output, error));
    }
    if (!all) {
        triggerOutputsStop();
    }
    return all;
}

void triggerOutputsNoticeNone() {
    if (outputs.empty()) {
        fprintf(stderr,
                "patrev: no trigger device named (--parport=/dev/parport0 or "
                "--trigger-serial=/dev/ttyACM0): this run sends no triggers\n");
    }
}

void triggerOutputsListen(PrinterPort &port) {
    // each listener's context is its output's place in the list
    static size_t places[PrinterPortMostListeners];
    for (size_t i = 0; i < outputs.size() && i < PrinterPortMostListeners; ++i) {
        places[i] = i;
        printerPortListen(port, onWrite, &places[i]);
    }
}

void triggerOutputsStop() {
    for (size_t i = 0; i < outputs.size(); ++i) {
        reopenForget(ReopenFirstTrigger + static_cast<int>(i));
        closeOutput(outputs[i]);
    }
}

const std::vector<TriggerOutput> &triggerOutputs() {
    return outputs;
}
