// The record's writer: the frame path only appends to memory; a thread of its own writes the
// lines out every 250 ms, so that a crash or a power failure loses at most the last quarter of a
// second. The lock the frame path takes is never held across a system call that can block: a
// full disk, a lost device or a blocked standard error holds up only the writer's thread.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/record/file_io.h"
#include "platform/record/session_record.h"

namespace {

const std::chrono::milliseconds FlushInterval(250);
const std::chrono::seconds SyncWait(3);
const std::chrono::seconds FinishWait(2);
// A block is reserved whole when it is started, so that appending never moves a byte already
// appended: a stalled writer's backlog grows by blocks, never by copying it.
const size_t BlockBytes = 64 * 1024;
const size_t BlockLines = 2048;
const size_t SpareBlocks = 4;
// A blocking write to a pipe returns only when all of it is in: in pieces, the end can say how
// far a target that stopped taking lines got.
const size_t WriteBytes = 4096;

struct LineMark {
    size_t end;  // offset just past the line's feed in its block
    uint32_t frame;
};

struct Block {
    std::string text;
    std::vector<LineMark> marks;
};

struct Writer {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable progress;
    std::list<Block> pending;  // appended, not yet taken by the writer's thread
    std::list<Block> spare;    // written, kept to be filled again
    std::thread thread;
    uint64_t generation =
        0;  // of the record being written: a thread given up never touches the next
    int fd = -1;
    bool active = false;
    bool stopping = false;
    bool threadDone = false;
    bool failed = false;
    uint32_t failedFrame = 0;
    const Block *inFlight = nullptr;  // the block the thread is writing out (its own, unchanging)
    size_t inFlightDone = 0;          // bytes of it in the file so far
    uint32_t lastFrame = 0;           // of the last line appended
    uint64_t appended = 0;            // lines appended so far
    uint64_t handled = 0;             // lines written out (and synchronised) or dropped
    bool syncWanted = false;
    std::string path;
    std::string program;
    void (*notice)(const std::string &text) = nullptr;
};

// Never destroyed: the thread may still be joined from an atexit handler, or still be blocked
// in a write when the process ends.
Writer &writer() {
    static Writer *instance = new Writer;
    return *instance;
}

void startBlock(Writer &w, size_t bytes) {
    if (!w.spare.empty() && bytes <= BlockBytes) {
        w.pending.splice(w.pending.end(), w.spare, w.spare.begin());
        return;
    }
    w.pending.emplace_back();
    w.pending.back().text.reserve(bytes > BlockBytes ? bytes : BlockBytes);
    w.pending.back().marks.reserve(BlockLines);
}

void appendLocked(Writer &w, uint32_t frame, const std::string &line) {
    const size_t bytes = line.size() + 1;
    if (w.pending.empty() ||
        w.pending.back().text.size() + bytes > w.pending.back().text.capacity() ||
        w.pending.back().marks.size() == w.pending.back().marks.capacity()) {
        startBlock(w, bytes);
    }
    Block &block = w.pending.back();
    block.text += line;
    block.text += '\n';
    block.marks.push_back(LineMark{block.text.size(), frame});
    w.lastFrame = frame;
    w.appended += 1;
}

void append(uint32_t frame, const std::string &line) {
    Writer &w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    if (!w.active || w.failed) {
        return;
    }
    appendLocked(w, frame, line);
}

// The frame of the first line not known to be in the file; false when every line is.
bool firstUnwritten(const Writer &w, uint32_t &frame) {
    if (w.inFlight != nullptr) {
        for (const LineMark &mark : w.inFlight->marks) {
            if (mark.end > w.inFlightDone) {
                frame = mark.frame;
                return true;
            }
        }
    }
    for (const Block &block : w.pending) {
        if (!block.marks.empty()) {
            frame = block.marks.front().frame;
            return true;
        }
    }
    return false;
}

// Called with the lock held; the notice is given, and the dropped lines freed, by the caller
// once the lock is released.
std::string failLocked(Writer &w, uint32_t frame, const std::string &why,
                       std::list<Block> &dropped) {
    if (w.failed) {
        return std::string();
    }
    w.failed = true;
    w.failedFrame = frame;
    dropped.swap(w.pending);
    w.handled = w.appended;
    return "cannot write the record " + w.path + ": " + why + ": it is incomplete from frame " +
           std::to_string(frame) + " on";
}

void giveNotice(const Writer &w, const std::string &text) {
    if (text.empty()) {
        return;
    }
    if (w.notice != nullptr) {
        w.notice(text);
    } else {
        fprintf(stderr, "%s: %s\n", w.program.c_str(), text.c_str());
    }
}

void fail(Writer &w, uint64_t generation, uint32_t frame, int error) {
    std::string text;
    std::list<Block> dropped;
    {
        std::lock_guard<std::mutex> guard(w.lock);
        if (w.generation != generation) {
            return;
        }
        text = failLocked(w, frame, strerror(error), dropped);
    }
    giveNotice(w, text);
}

// Writes the blocks out one by one, saying how far it got after each write; false when a write
// failed (the record is then incomplete).
bool writeBlocks(Writer &w, uint64_t generation, int fd, std::list<Block> &blocks) {
    for (const Block &block : blocks) {
        {
            std::lock_guard<std::mutex> guard(w.lock);
            if (w.failed || w.generation != generation) {
                return false;
            }
            w.inFlight = &block;
            w.inFlightDone = 0;
        }
        size_t done = 0;
        int error = 0;
        while (done < block.text.size() && error == 0) {
            const size_t piece = std::min(block.text.size() - done, WriteBytes);
            error = fileWriteAll(fd, block.text.data() + done, piece);
            if (error != 0) {
                break;
            }
            done += piece;
            std::lock_guard<std::mutex> guard(w.lock);
            if (w.generation == generation) {
                w.inFlightDone = done;
            }
        }
        uint32_t frame = 0;
        {
            std::lock_guard<std::mutex> guard(w.lock);
            if (w.generation != generation) {
                return false;
            }
            if (error != 0 && !firstUnwritten(w, frame)) {
                frame = block.marks.back().frame;
            }
            w.inFlight = nullptr;
        }
        if (error != 0) {
            fail(w, generation, frame, error);
            return false;
        }
    }
    return true;
}

void writerThread(uint64_t generation, int fd) {
    recordWriterThreadPrepare();
    Writer &w = writer();
    std::list<Block> blocks;
    for (;;) {
        bool last = false;
        uint64_t taken = 0;
        std::list<Block> freed;  // given back to the allocator with the lock released
        {
            std::unique_lock<std::mutex> guard(w.lock);
            w.wake.wait_for(guard, FlushInterval, [&w] { return w.stopping || w.syncWanted; });
            if (w.generation != generation) {
                fileClose(fd);  // given up at the end of its record, which is over
                return;
            }
            last = w.stopping;
            w.syncWanted = false;
            // The blocks written last time go back to be filled again.
            while (!blocks.empty()) {
                if (w.spare.size() < SpareBlocks && blocks.front().text.capacity() <= BlockBytes) {
                    blocks.front().text.clear();
                    blocks.front().marks.clear();
                    w.spare.splice(w.spare.end(), blocks, blocks.begin());
                } else {
                    freed.splice(freed.end(), blocks, blocks.begin());
                }
            }
            blocks.swap(w.pending);
            for (const Block &block : blocks) {
                taken += block.marks.size();
            }
        }
        freed.clear();
        if (taken > 0 && writeBlocks(w, generation, fd, blocks)) {
            // On disk, not only in the kernel. Devices and FIFOs cannot be synchronised, and
            // need not be.
            const int synced = fileSyncData(fd);
            if (synced != 0 && synced != EINVAL && synced != EROFS && synced != ENOTSUP) {
                fail(w, generation, blocks.front().marks.front().frame, synced);
            }
        }
        {
            std::lock_guard<std::mutex> guard(w.lock);
            if (w.generation != generation) {
                fileClose(fd);
                return;
            }
            w.handled = w.failed ? w.appended : w.handled + taken;
            if (last) {
                w.threadDone = true;
            }
        }
        w.progress.notify_all();
        if (last) {
            return;
        }
    }
}

}  // namespace

void recordNoticeHook(void (*notice)(const std::string &text)) {
    Writer &w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    w.notice = notice;
}

bool recordStart(const char *program, const std::string &path, const RecordHeader &header,
                 std::string &error) {
    Writer &w = writer();
    if (recordActive()) {
        error = "a record is being written already";
        return false;
    }
    const int fd = recordFileOpen(path, error);
    if (fd < 0) {
        return false;
    }
    const std::string headerText = formatRecordHeader(header);
    {
        std::lock_guard<std::mutex> guard(w.lock);
        w.generation += 1;
        w.fd = fd;
        w.path = path;
        w.program = program;
        w.active = true;
        w.stopping = false;
        w.threadDone = false;
        w.failed = false;
        w.inFlight = nullptr;
        w.lastFrame = 0;
        w.appended = 0;
        w.handled = 0;
        w.pending.clear();
        startBlock(w, headerText.size());
        Block &block = w.pending.back();
        block.text = headerText;
        block.marks.push_back(LineMark{block.text.size(), 0});
        w.appended = 1;
    }
    w.thread = std::thread(writerThread, w.generation, fd);
    return true;
}

bool recordActive() {
    Writer &w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    return w.active;
}

void recordLoad(uint32_t frame, uint64_t timeUs, const uint8_t dac[RECORD_DAC_VALUES]) {
    append(frame, formatLoadLine(frame, timeUs, dac));
}

void recordLpt(uint32_t frame, uint64_t timeUs, uint8_t value) {
    append(frame, formatLptLine(frame, timeUs, value));
}

void recordKey(uint32_t frame, uint8_t byte) {
    append(frame, "key " + std::to_string(frame) + " " + std::to_string(byte));
}

void recordSerial(uint32_t frame, uint32_t point, uint8_t byte) {
    append(frame, "serial " + std::to_string(frame) + " " + std::to_string(point) + " " +
                      std::to_string(byte));
}

void recordOverrun(uint32_t frame, uint32_t point, uint32_t lost) {
    append(frame, "overrun " + std::to_string(frame) + " " + std::to_string(point) + " " +
                      std::to_string(lost));
}

void recordPicture(uint32_t frame, uint64_t hash) {
    char line[48];
    snprintf(line, sizeof line, "picture %u %016llX", frame, static_cast<unsigned long long>(hash));
    append(frame, line);
}

void recordPaced(uint32_t frame, double hz) {
    char line[48];
    snprintf(line, sizeof line, "paced %u %.3f", frame, hz);
    append(frame, line);
}

void recordDevice(uint32_t frame, bool lost, const std::string &what) {
    append(frame,
           "device " + std::to_string(frame) + (lost ? " lost " : " found ") + recordEscape(what));
}

void recordHalt(uint32_t frame, const std::string &why) {
    append(frame, "halt " + std::to_string(frame) + " " + recordEscape(why));
}

void recordReport(const std::string &line) {
    const std::string text = "report " + recordEscape(line);
    Writer &w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    if (!w.active || w.failed) {
        return;
    }
    appendLocked(w, w.lastFrame, text);
}

bool recordSync() {
    Writer &w = writer();
    std::string text;
    std::list<Block> dropped;
    {
        std::unique_lock<std::mutex> guard(w.lock);
        if (!w.active) {
            return true;
        }
        const uint64_t target = w.appended;
        w.syncWanted = true;
        w.wake.notify_all();
        if (w.progress.wait_for(guard, SyncWait,
                                [&w, target] { return w.handled >= target || w.failed; })) {
            return !w.failed;
        }
        // The target takes no lines (a FIFO nobody reads, a hung network disk): what is not in
        // it by now is given up, so that the end is not held up and the report can say so.
        uint32_t frame = 0;
        if (!firstUnwritten(w, frame)) {
            frame = w.lastFrame;
        }
        text = failLocked(w, frame, "it takes no more lines", dropped);
    }
    giveNotice(w, text);
    return false;
}

void recordFinish(uint32_t frame, int status) {
    Writer &w = writer();
    if (!recordActive()) {
        return;
    }
    append(frame, "end " + std::to_string(frame) + " " + std::to_string(status & 0xFF));
    std::unique_lock<std::mutex> guard(w.lock);
    w.stopping = true;
    w.wake.notify_all();
    // A writer still blocked in a write after a failure is left to the end of the process.
    const bool done = w.progress.wait_for(
        guard, w.failed && w.inFlight != nullptr ? std::chrono::seconds(0) : FinishWait,
        [&w] { return w.threadDone; });
    if (!done) {
        uint32_t from = 0;
        if (!firstUnwritten(w, from)) {
            from = frame;
        }
        std::list<Block> dropped;
        const std::string text = failLocked(w, from, "it takes no more lines", dropped);
        w.active = false;
        w.inFlight = nullptr;
        w.generation += 1;  // the thread closes the file whenever its write returns
        w.fd = -1;
        guard.unlock();
        giveNotice(w, text);
        w.thread.detach();
        return;
    }
    guard.unlock();
    if (w.thread.joinable()) {
        w.thread.join();
    }
    guard.lock();
    fileClose(w.fd);
    w.fd = -1;
    w.active = false;
}

bool recordIncomplete(uint32_t &fromFrame) {
    Writer &w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    fromFrame = w.failedFrame;
    return w.failed;
}

const std::string &recordPath() {
    return writer().path;
}
