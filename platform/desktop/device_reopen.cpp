// Devices that went away during a run, each looked for again by a thread of its own. Opening a
// parallel port (open, PPCLAIM) or setting up a USB adapter (tcsetattr, a USB control transfer)
// can block for as long as the device likes; the frame path only takes what the thread found,
// and never waits for it.
//
// The device that comes back must be the one that went: what the path names is held and looked
// at before it is opened, the open goes to what was held, and the descriptor is looked at again
// after, so that a stranger that took the name is never set up.
#include "platform/desktop/device_reopen.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/desktop/process.h"

namespace {
const int LookIntervalMilliseconds = 250;  // a pulled device is looked for four times a second

struct Closing {
    std::function<void(int fd)> close;
    int fd;
};

// Each device is looked for by a thread of its own: an open that hangs (a USB adapter's set-up,
// a claim another program holds) keeps only its own device from coming back.
struct Slot {
    std::mutex lock;
    std::condition_variable wake;
    bool threadStarted = false;
    bool looking = false;
    uint64_t generation = 0;  // a new request, or a forgotten one: a late result is not its
    ReopenRequest request;
    int foundFd = -1;
    bool strangerSeen = false;  // the path named another device since this request
    bool strangerTold = false;
    DeviceIdentity stranger;
    // found and no longer wanted: closed by the slot's thread, never under the lock on the
    // caller's (a tty's close can wait for its output)
    std::vector<Closing> closing;
};
// never destroyed: a thread may still be inside a device's open while the process exits
Slot *const slots = new Slot[ReopenSlots];

struct Look {
    int fd = -1;
    bool stranger = false;
    DeviceIdentity found;
};

// Blocks as long as the device's open does: only ever on the slot's thread.
Look lookFor(const ReopenRequest &request) {
    Look look;
    DevicePin pin;
    if (!devicePinAt(request.path.c_str(), pin, look.found)) {
        return look;  // not there (yet)
    }
    if (!sameDevice(look.found, request.identity)) {
        devicePinRelease(pin);
        look.stranger = true;
        return look;
    }
    // the open goes to the device looked at, never to one that took the name since: a stranger
    // is not set up as the program's line
    int error = 0;
    int fd = request.open(pin.openPath.c_str(), error);
    devicePinRelease(pin);
    if (fd < 0) {
        return look;
    }
    // where nothing could be held, the name may have changed hands between the look and the open
    look.found = deviceIdentityOf(fd);
    if (!sameDevice(look.found, request.identity)) {
        request.close(fd);
        look.stranger = true;
        return look;
    }
    look.fd = fd;
    return look;
}

void closeAll(std::vector<Closing> &closing) {
    for (const Closing &one : closing) {
        one.close(one.fd);
    }
    closing.clear();
}

void looking(Slot &slot) {
    // ordinary scheduling, whatever the frame loop runs at
    threadSchedulingOrdinary();
    std::unique_lock<std::mutex> held(slot.lock);
    for (;;) {
        if (!slot.closing.empty()) {
            std::vector<Closing> closing;
            closing.swap(slot.closing);
            held.unlock();
            closeAll(closing);
            held.lock();
        }
        if (slot.looking && slot.foundFd < 0) {
            ReopenRequest request = slot.request;
            uint64_t generation = slot.generation;
            held.unlock();
            Look look = lookFor(request);
            held.lock();
            if (!slot.looking || slot.generation != generation) {
                if (look.fd >= 0) {
                    slot.closing.push_back(Closing{request.close, look.fd});
                }
                continue;
            }
            slot.foundFd = look.fd;
            if (look.stranger && !slot.strangerSeen) {
                slot.strangerSeen = true;
                slot.stranger = look.found;
            }
        }
        slot.wake.wait_for(held, std::chrono::milliseconds(LookIntervalMilliseconds),
                           [&slot] { return !slot.closing.empty(); });
    }
}

// Called with the slot's lock held: a device found and not taken goes to the thread to close.
void dropFound(Slot &entry) {
    if (entry.foundFd >= 0) {
        entry.closing.push_back(Closing{entry.request.close, entry.foundFd});
        entry.wake.notify_one();
    }
    entry.foundFd = -1;
}
}  // namespace

bool sameDevice(const DeviceIdentity &a, const DeviceIdentity &b) {
    return a.known && b.known && a.character == b.character && a.number == b.number &&
           a.filesystem == b.filesystem;
}

void reopenLookFor(int slot, const ReopenRequest &request) {
    Slot &entry = slots[slot];
    std::lock_guard<std::mutex> held(entry.lock);
    dropFound(entry);
    if (request.lost >= 0) {
        entry.closing.push_back(Closing{request.close, request.lost});
    }
    entry.looking = true;
    ++entry.generation;
    entry.request = request;
    entry.request.lost = -1;
    entry.strangerSeen = false;
    entry.strangerTold = false;
    if (!entry.threadStarted) {
        std::thread(looking, std::ref(entry)).detach();
        entry.threadStarted = true;
    }
    entry.wake.notify_one();
}

ReopenFound reopenTake(int slot, int &fd, DeviceIdentity &stranger) {
    // the thread holds the lock only to copy a request or store a result; should it hold it
    // now, the next poll takes what it found
    Slot &entry = slots[slot];
    std::unique_lock<std::mutex> held(entry.lock, std::try_to_lock);
    if (!held.owns_lock()) {
        return ReopenNothing;
    }
    if (!entry.looking) {
        return ReopenNothing;
    }
    if (entry.foundFd >= 0) {
        fd = entry.foundFd;
        entry.foundFd = -1;
        entry.looking = false;
        return ReopenBack;
    }
    if (entry.strangerSeen && !entry.strangerTold) {
        entry.strangerTold = true;
        stranger = entry.stranger;
        return ReopenStranger;
    }
    return ReopenNothing;
}

void reopenForget(int slot) {
    Slot &entry = slots[slot];
    std::lock_guard<std::mutex> held(entry.lock);
    dropFound(entry);
    entry.looking = false;
    ++entry.generation;
}
