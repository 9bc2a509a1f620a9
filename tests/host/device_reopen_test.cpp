// Devices looked for again after a loss, each on its own: an open that hangs keeps no other
// device from coming back, and a device found and no longer wanted, or the lost one's own
// descriptor, is closed away from the caller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/desktop/device_reopen.h"
#include "tests/host/xvfb_harness.h"

namespace {

const double WaitSeconds = 10;

// A gate a device's open or close waits at until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> reached{false};
    void wait() {
        reached = true;
        std::unique_lock<std::mutex> held(lock);
        opened.wait(held, [this] { return open; });
    }
    void release() {
        std::lock_guard<std::mutex> held(lock);
        open = true;
        opened.notify_all();
    }
};

ReopenRequest requestFor(const std::string &path, Gate *atOpen, Gate *atClose) {
    ReopenRequest request;
    request.path = path;
    deviceIdentityAt(path.c_str(), request.identity);
    request.open = [atOpen](const char *at, int &error) {
        if (atOpen != nullptr) {
            atOpen->wait();
        }
        const int fd = open(at, O_RDONLY | O_CLOEXEC);
        error = fd < 0 ? errno : 0;
        return fd;
    };
    request.close = [atClose](int fd) {
        if (atClose != nullptr) {
            atClose->wait();
        }
        close(fd);
    };
    return request;
}

ReopenFound takeWithin(int slot, int &fd) {
    const double deadline = nowSeconds() + WaitSeconds;
    DeviceIdentity stranger;
    ReopenFound found = ReopenNothing;
    while ((found = reopenTake(slot, fd, stranger)) == ReopenNothing && nowSeconds() < deadline) {
        usleep(10000);
    }
    return found;
}

TEST(DeviceReopen, AHungOpenHoldsUpNoOtherDeviceAndAnUnwantedOneIsClosedAwayFromTheCaller) {
    const std::string dir = makeTempDir();
    const std::string slow = dir + "/slow";
    const std::string quick = dir + "/quick";
    std::ofstream(slow) << "s";
    std::ofstream(quick) << "q";
    // outlive the test: the looking threads may still be leaving them
    static Gate slowOpen;
    static Gate quickClose;
    static Gate opened;
    reopenLookFor(ReopenCom1, requestFor(slow, &slowOpen, nullptr));
    reopenLookFor(ReopenFirstTrigger, requestFor(quick, nullptr, nullptr));
    const double deadline = nowSeconds() + WaitSeconds;
    while (!slowOpen.reached && nowSeconds() < deadline) {
        usleep(10000);
    }
    ASSERT_TRUE(slowOpen.reached);
    // the first device's open hangs; the second comes back all the same
    int fd = -1;
    EXPECT_EQ(takeWithin(ReopenFirstTrigger, fd), ReopenBack);
    EXPECT_GE(fd, 0);
    close(fd);

    // found, not taken, then forgotten: its close may wait for as long as it likes, the caller
    // does not
    const int slot = ReopenFirstTrigger + 1;
    ReopenRequest request = requestFor(quick, nullptr, &quickClose);
    request.open = [](const char *at, int &) {
        const int found = open(at, O_RDONLY | O_CLOEXEC);
        opened.reached = true;
        return found;
    };
    reopenLookFor(slot, request);
    while (!opened.reached && nowSeconds() < deadline) {
        usleep(10000);
    }
    ASSERT_TRUE(opened.reached);
    usleep(50000);  // the result is stored just after the open returns (too soon: no fault shown)
    std::atomic<bool> forgotten{false};
    std::thread caller([&] {
        reopenForget(slot);
        forgotten = true;
    });
    while (!forgotten && nowSeconds() < deadline) {
        usleep(10000);
    }
    EXPECT_TRUE(forgotten) << "the caller waited for a device's close";

    // the lost device's own descriptor, handed over with the request: closed there too
    static Gate lostClose;
    ReopenRequest withLost = requestFor(quick, nullptr, &lostClose);
    withLost.lost = open(quick.c_str(), O_RDONLY | O_CLOEXEC);
    std::atomic<bool> asked{false};
    std::thread loser([&] {
        reopenLookFor(slot + 1, withLost);
        asked = true;
    });
    while (!asked && nowSeconds() < deadline) {
        usleep(10000);
    }
    EXPECT_TRUE(asked) << "the caller waited for the lost device's close";
    quickClose.release();
    lostClose.release();
    slowOpen.release();
    caller.join();
    loser.join();
    reopenForget(slot + 1);
    reopenForget(ReopenCom1);
    removeDir(dir);
}

// The name handed to another device between the look and the open (a pseudo-terminal's link
// pointed elsewhere, a FIFO made again): the open still reaches the device that was looked at,
// so the stranger is never opened and set up as the program's line.
TEST(DeviceReopen, ANameThatChangesHandsDuringTheLookOpensOnlyTheDeviceLookedAt) {
    const std::string dir = makeTempDir();
    const std::string name = dir + "/device";
    const std::string stranger = dir + "/stranger";
    std::ofstream(name) << "ours";
    std::ofstream(stranger) << "theirs";
    static Gate atOpen;
    static std::string opened;
    ReopenRequest request = requestFor(name, &atOpen, nullptr);
    request.open = [](const char *at, int &error) {
        atOpen.wait();
        const int fd = open(at, O_RDONLY | O_CLOEXEC);
        error = fd < 0 ? errno : 0;
        char text[16] = {};
        if (fd >= 0 && pread(fd, text, sizeof text - 1, 0) > 0) {
            opened = text;
        }
        return fd;
    };
    const int slot = ReopenSlots - 1;
    reopenLookFor(slot, request);
    const double deadline = nowSeconds() + WaitSeconds;
    while (!atOpen.reached && nowSeconds() < deadline) {
        usleep(10000);
    }
    ASSERT_TRUE(atOpen.reached);
    ASSERT_EQ(rename(stranger.c_str(), name.c_str()), 0);
    atOpen.release();
    int fd = -1;
    EXPECT_EQ(takeWithin(slot, fd), ReopenBack);
    EXPECT_EQ(opened, "ours") << "the open went to the device that took the name";
    if (fd >= 0) {
        close(fd);
    }
    reopenForget(slot);
    removeDir(dir);
}

}  // namespace
