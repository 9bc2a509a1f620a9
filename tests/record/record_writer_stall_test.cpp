// The record's writer when its target or standard error stops taking bytes: the frame path's
// appends never wait for either, the backlog is never copied, the end is bounded and says from
// which frame the record is incomplete; an interrupted sync is retried; the writer's thread
// runs at ordinary priority whatever the frame path runs at.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>

#include "platform/record/file_io.h"
#include "platform/record/session_record.h"
#include "tests/support/stopped_fifo.h"
#include "tests/support/test_files.h"
#include "tests/support/text_lines.h"

// --- Seams of this test executable over the C library and the allocator.

namespace {
std::atomic<int> syncsToInterrupt{0};
std::atomic<bool> countAllocations{false};
std::atomic<size_t> largestAllocation{0};
}  // namespace

// A signal's EINTR, on demand, for the record's fdatasync.
extern "C" int fdatasync(int fd) {
    if (syncsToInterrupt.load() > 0) {
        syncsToInterrupt -= 1;
        errno = EINTR;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fdatasync, fd));
}

#if defined(__SANITIZE_ADDRESS__)
#define ALLOCATIONS_SEEN 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALLOCATIONS_SEEN 0
#endif
#endif
#ifndef ALLOCATIONS_SEEN
#define ALLOCATIONS_SEEN 1
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The largest single allocation while counting: a growing backlog copied on each reallocation
// shows as one of its whole size.
void *operator new(size_t size) {
    if (countAllocations.load(std::memory_order_relaxed)) {
        size_t seen = largestAllocation.load();
        while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
    void *block = malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}
void operator delete(void *block) noexcept {
    free(block);
}
void operator delete(void *block, size_t) noexcept {
    free(block);
}
#endif

namespace {

const double WaitSeconds = 10;  // a bound for a loaded machine, not a speed claim
const uint8_t grey[RECORD_DAC_VALUES] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::string scratch(const std::string &name) {
    const std::string path = scratchPath("stall", name);
    unlink(path.c_str());
    return path;
}

RecordHeader smallHeader() {
    RecordHeader header;
    header.started = utcTimestamp();
    header.platform = "simulated-pc";
    header.refreshHz = 60;
    return header;
}

// A FIFO with a reader that reads only when told: its pipe as small as Linux allows.
struct StoppedReader : StoppedFifo {
    explicit StoppedReader(const std::string &name) : StoppedFifo(scratch(name), 4096) {}
};

// Standard error of this process into a FIFO whose pipe is full and whose reader reads nothing
// until released: every write to it blocks.
class BlockedStderr {
public:
    BlockedStderr() : fifo_("stderr"), saved_(blockStderrInto(fifo_)) {}
    ~BlockedStderr() { release(); }
    // Reads what waits until the writers are through, then puts standard error back.
    void release() {
        if (saved_ < 0) {
            return;
        }
        std::atomic<bool> done{false};
        std::thread drainer([&] {
            while (!done) {
                fifo_.drain();
                usleep(1000);
            }
        });
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        recordSync();
        done = true;
        drainer.join();
    }

private:
    StoppedReader fifo_;
    int saved_ = -1;
};

// Runs work on a thread of its own; true when it ended within the bound. A thread that is still
// held is left to end once the test has released what holds it.
template <typename Work>
bool endsInTime(Work work, std::thread &thread) {
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto ended = std::make_shared<bool>(false);
    thread = std::thread([state, ended, work] {
        work();
        std::lock_guard<std::mutex> guard(state->first);
        *ended = true;
        state->second.notify_all();
    });
    std::unique_lock<std::mutex> guard(state->first);
    return state->second.wait_for(guard, std::chrono::duration<double>(WaitSeconds),
                                  [ended] { return *ended; });
}

TEST(RecordStall, AFailedWriteWhileStandardErrorIsBlockedNeverHoldsUpTheFramePath) {
    BlockedStderr blocked;
    std::string error;
    ASSERT_TRUE(recordStart("test", "/dev/full", smallHeader(), error)) << error;
    std::thread frames;
    const bool ended = endsInTime(
        [] {
            uint32_t frame = 1;
            uint64_t from = 0;
            const double deadline = monotonicSeconds() + WaitSeconds;
            while (!recordIncomplete(from) && monotonicSeconds() < deadline) {
                recordLoad(frame, frame * 16, grey);
                ++frame;
                usleep(1000);
            }
            // the failure's notice is now on its way to the blocked standard error
            for (uint32_t more = 0; more < 500; ++more) {
                recordLoad(frame, frame * 16, grey);
                recordLpt(frame, frame * 16 + 1, 255);
                ++frame;
            }
        },
        frames);
    EXPECT_TRUE(ended) << "the frame path waited for standard error";
    blocked.release();
    frames.join();
    recordFinish(1, 0);
    uint64_t from = 99;
    EXPECT_TRUE(recordIncomplete(from));
    EXPECT_EQ(from, 0u);
}

TEST(RecordStall, TheNoticeHookIsCalledWithNoLockOfTheWriterHeld) {
    static std::string notice;
    static bool knewIncomplete = false;
    notice.clear();
    recordNoticeHook([](const std::string &text) {
        uint64_t from = 0;
        knewIncomplete = recordIncomplete(from);  // takes the writer's lock
        notice = text;
    });
    std::string error;
    ASSERT_TRUE(recordStart("test", "/dev/full", smallHeader(), error)) << error;
    recordLoad(1, 16, grey);
    recordFinish(1, 0);
    recordNoticeHook(nullptr);
    EXPECT_TRUE(knewIncomplete);
    EXPECT_EQ(notice,
              "cannot write the record /dev/full: No space left on device: it is incomplete from "
              "frame 0 on");
}

TEST(RecordStall, ATargetThatTakesNoLinesEndsInBoundedTimeIncompleteFromTheFirstFrameNotTaken) {
    StoppedReader target("fifo");
    ASSERT_GE(target.reader, 0);
    std::string notices;
    static std::string *seen = nullptr;
    seen = &notices;
    recordNoticeHook([](const std::string &text) { *seen += text + "\n"; });
    std::string error;
    ASSERT_TRUE(recordStart("test", target.path, smallHeader(), error)) << error;
    // far more than the pipe holds
    const uint32_t frames = 2000;
    for (uint32_t frame = 1; frame <= frames; ++frame) {
        recordLoad(frame, frame * 16, grey);
    }
    std::thread end;
    bool synced = true;
    const bool ended = endsInTime(
        [&synced, frames] {
            synced = recordSync();
            recordReport("a report line after the sync");
            recordFinish(frames, 0);
        },
        end);
    EXPECT_TRUE(ended) << "the end waited for a reader that reads nothing";
    const std::string got = target.drain();
    target.goAway();  // the writer's blocked write fails now, wherever it is
    end.join();
    recordNoticeHook(nullptr);
    EXPECT_FALSE(synced);
    uint64_t from = 0;
    ASSERT_TRUE(recordIncomplete(from));
    EXPECT_GT(from, 0u);
    EXPECT_LE(from, frames);
    // every frame before the one named reached the reader
    uint32_t loads = 0;
    for (const std::string &line : textLines(got)) {
        loads += line.rfind("load ", 0) == 0 ? 1 : 0;
    }
    EXPECT_GE(loads + 1, from) << got.size() << " bytes read";
    EXPECT_NE(notices.find("incomplete from frame " + std::to_string(from) + " on"),
              std::string::npos)
        << notices;
    EXPECT_EQ(notices.find('\n'), notices.size() - 1) << "one notice: " << notices;
}

TEST(RecordStall, TheBacklogOfAStalledWriterIsKeptInBlocksNeverCopied) {
    if (!ALLOCATIONS_SEEN) {
        GTEST_SKIP() << "the sanitizer's allocator is not replaced";
    }
    StoppedReader target("fifo");
    ASSERT_GE(target.reader, 0);
    recordNoticeHook([](const std::string &) {});
    std::string error;
    ASSERT_TRUE(recordStart("test", target.path, smallHeader(), error)) << error;
    largestAllocation = 0;
    countAllocations = true;
    const uint32_t frames = 200000;  // about 12 MB of lines behind a writer that cannot write
    for (uint32_t frame = 1; frame <= frames; ++frame) {
        recordLoad(frame, frame * 16, grey);
        recordLpt(frame, frame * 16 + 1, 0);
    }
    countAllocations = false;
    target.goAway();
    recordFinish(frames, 0);
    recordNoticeHook(nullptr);
    EXPECT_LT(largestAllocation.load(), static_cast<size_t>(1 << 20));
}

TEST(RecordStall, AnInterruptedSyncIsRetriedNotAFailedWrite) {
    const std::string path = scratch("rec");
    std::string error;
    ASSERT_TRUE(recordStart("test", path, smallHeader(), error)) << error;
    syncsToInterrupt = 3;
    recordLoad(1, 16, grey);
    EXPECT_TRUE(recordSync());
    recordFinish(1, 0);
    EXPECT_EQ(syncsToInterrupt.load(), 0);
    syncsToInterrupt = 0;
    uint64_t from = 0;
    EXPECT_FALSE(recordIncomplete(from)) << "incomplete from frame " << from;
    SessionRecord record;
    EXPECT_EQ(readSessionRecord(path, record, error), RecordRead) << error;
    EXPECT_TRUE(record.ended);
    unlink(path.c_str());
}

// The record writer's threads of this process, by their name: a sanitizer's own threads,
// started whenever it likes, are not counted.
std::set<long> writerThreads() {
    std::set<long> threads;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return threads;
    }
    for (dirent *entry = readdir(tasks); entry != nullptr; entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == RecordWriterThreadName) {
            threads.insert(atol(entry->d_name));
        }
    }
    closedir(tasks);
    return threads;
}

TEST(RecordStall, TheWriterRunsAtOrdinaryPriorityUnderARealTimeFramePath) {
    sched_param realtime = {};
    realtime.sched_priority = 1;
    if (sched_setscheduler(0, SCHED_FIFO, &realtime) != 0) {
        GTEST_SKIP() << "no real-time scheduling here: " << strerror(errno);
    }
    const std::set<long> before = writerThreads();
    const std::string path = scratch("rec");
    std::string error;
    const bool started = recordStart("test", path, smallHeader(), error);
    recordLoad(1, 16, grey);
    recordSync();  // the writer's thread is well under way
    std::set<long> writers;
    for (long thread : writerThreads()) {
        if (before.count(thread) == 0) {
            writers.insert(thread);
        }
    }
    int policy = -1;
    if (!writers.empty()) {
        policy = sched_getscheduler(static_cast<pid_t>(*writers.begin()));
    }
    sched_param ordinary = {};
    sched_setscheduler(0, SCHED_OTHER, &ordinary);
    recordFinish(1, 0);
    unlink(path.c_str());
    ASSERT_TRUE(started) << error;
    ASSERT_EQ(writers.size(), 1u);
    EXPECT_EQ(policy, SCHED_OTHER);
}

}  // namespace
