/*
 * Holds the run's frame number and a queue of events between the threads that tell them and the
 * caller that drains them. Each telling function fills a RunEvent and hands it to tell, which
 * appends it under the log's mutex; runEventsTake empties the log under the same mutex. The frame
 * number is a separate relaxed atomic that orders nothing against the queue, so each event carries
 * its own frame.
 */
#include "platform/desktop/run_events.h"

#include <stdlib.h>

#include <atomic>
#include <mutex>

namespace {
std::atomic<uint64_t> frameNumber(0);

struct EventLog {
    std::mutex lock;
    std::vector<RunEvent> events;
};
// never destroyed: a device thread may still tell something while the process exits
EventLog &eventLog() {
    // The language runs this initialisation once, even when two threads arrive here first at the
    // same moment.
    static EventLog *log = new EventLog;
    return *log;
}

void (*displayEndHandler)(const std::string &, const char *) = nullptr;

void tell(RunEvent event) {
    EventLog &log = eventLog();
    std::lock_guard<std::mutex> held(log.lock);
    log.events.push_back(std::move(event));
}
}  // namespace

uint64_t runFrameNumber() {
    return frameNumber.load(std::memory_order_relaxed);
}

void runFrameSet(uint64_t frame) {
    frameNumber.store(frame, std::memory_order_relaxed);
}

void runTellDevice(uint64_t frame, const std::string &device, bool lost, const char *reason) {
    // The empty braces zero the fields that this kind does not set.
    RunEvent event = {};
    event.kind = lost ? RunEvent::DeviceLost : RunEvent::DeviceBack;
    event.frame = frame;
    event.device = device;
    // A std::string must not be built from a null pointer.
    event.reason = reason != nullptr ? reason : "";
    tell(std::move(event));
}

void runTellSerialByte(uint64_t frame, uint32_t point, uint8_t byte) {
    RunEvent event = {};
    event.kind = RunEvent::SerialByte;
    event.frame = frame;
    event.point = point;
    event.byte = byte;
    tell(std::move(event));
}

void runTellOverrun(uint64_t frame, uint32_t point, uint32_t bytesLost) {
    RunEvent event = {};
    event.kind = RunEvent::Overrun;
    event.frame = frame;
    event.point = point;
    event.bytesLost = bytesLost;
    tell(std::move(event));
}

void runTellLineDropped(uint64_t frame, const std::string &line, uint32_t bytesLost) {
    RunEvent event = {};
    event.kind = RunEvent::LineDropped;
    event.frame = frame;
    event.reason = line;
    event.bytesLost = bytesLost;
    tell(std::move(event));
}

void runEventsTake(std::vector<RunEvent> &events) {
    EventLog &log = eventLog();
    std::lock_guard<std::mutex> held(log.lock);
    if (events.empty()) {
        // The swap hands over the whole list without copying and leaves the caller's empty buffer
        // for the next events.
        events.swap(log.events);
        return;
    }
    events.insert(events.end(), log.events.begin(), log.events.end());
    log.events.clear();
}

void runOnDisplayEnd(void (*handler)(const std::string &, const char *)) {
    displayEndHandler = handler;
}

void runDisplayEnds(const std::string &message, const char *how) {
    if (displayEndHandler != nullptr) {
        displayEndHandler(message, how);
    }
    // Also reached when the handler returns, which keeps the noreturn promise; _Exit runs no
    // destructors or exit handlers.
    _Exit(1);  // no machine to end it: at least not on as if nothing happened
}
