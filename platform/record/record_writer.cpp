// The record's writer: the frame path only appends to memory; a thread of its own writes the
// lines out at least once a second, so that a crash or a power failure loses at most the last
// second, and a full disk or a lost device never holds up a frame.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/record/session_record.h"

namespace {

const std::chrono::milliseconds FlushInterval(250);

struct LineMark {
    size_t end;  // offset just past the line's feed in the buffer
    uint32_t frame;
};

struct Writer {
    std::mutex lock;
    std::condition_variable wake;
    std::string buffer;
    std::vector<LineMark> marks;
    std::thread thread;
    int fd = -1;
    bool active = false;
    bool stopping = false;
    bool failed = false;
    uint32_t failedFrame = 0;
    uint32_t lastFrame = 0;  // of the last line appended
    uint64_t appended = 0;   // lines appended so far
    uint64_t handled = 0;    // lines written out or dropped
    bool syncWanted = false;
    std::condition_variable progress;
    std::string path;
    std::string program;
};

// Never destroyed: the thread may still be joined from an atexit handler.
Writer &writer() {
    static Writer *instance = new Writer;
    return *instance;
}

void append(uint32_t frame, const std::string &line) {
    Writer &w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    if (!w.active || w.failed) {
        return;
    }
    w.lastFrame = frame;
    w.appended += 1;
    w.buffer += line;
    w.buffer += '\n';
    w.marks.push_back(LineMark{w.buffer.size(), frame});
}

// Writes all of text; the number of bytes that reached the file.
size_t writeAll(int fd, const std::string &text, int &error) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = written < 0 ? errno : ENOSPC;
            return done;
        }
        done += static_cast<size_t>(written);
    }
    return done;
}

void fail(Writer &w, uint32_t frame, int error) {
    std::lock_guard<std::mutex> guard(w.lock);
    w.failed = true;
    w.failedFrame = frame;
    w.buffer.clear();
    w.marks.clear();
    fprintf(stderr, "%s: cannot write the record %s: %s: it is incomplete from frame %u on\n",
            w.program.c_str(), w.path.c_str(), strerror(error), frame);
}

void flushOnce(Writer &w, std::string &text, std::vector<LineMark> &marks) {
    if (text.empty()) {
        return;
    }
    int error = 0;
    const size_t written = writeAll(w.fd, text, error);
    if (written < text.size()) {
        uint32_t frame = marks.back().frame;
        for (const LineMark &mark : marks) {
            if (mark.end > written) {
                frame = mark.frame;
                break;
            }
        }
        fail(w, frame, error);
        return;
    }
    // On disk, not only in the kernel: a power failure loses at most this second. Devices and
    // FIFOs cannot be synchronised, and need not be.
    if (fdatasync(w.fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
        fail(w, marks.front().frame, errno);
    }
}

void writerThread() {
    // A FIFO whose reader went away is a failed write to report, not a signal that ends the run.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    Writer &w = writer();
    std::string text;
    std::vector<LineMark> marks;
    for (;;) {
        bool last = false;
        {
            std::unique_lock<std::mutex> guard(w.lock);
            w.wake.wait_for(guard, FlushInterval, [&w] { return w.stopping || w.syncWanted; });
            last = w.stopping;
            w.syncWanted = false;
            if (w.failed) {
                w.buffer.clear();
                w.marks.clear();
            }
            text.clear();
            marks.clear();
            std::swap(text, w.buffer);
            std::swap(marks, w.marks);
        }
        flushOnce(w, text, marks);
        {
            std::lock_guard<std::mutex> guard(w.lock);
            w.handled += marks.size();
            if (w.failed) {
                w.handled = w.appended;
            }
        }
        w.progress.notify_all();
        if (last) {
            return;
        }
    }
}

int openRecordFile(const std::string &path, std::string &error) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISREG(status.st_mode)) {
            error = "the record " + path +
                    " exists already: a record is never overwritten; name a new file";
            return -1;
        }
        // A device or FIFO: written as it is. A FIFO without a reader is refused, not waited on.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot open the record " + path + ": " + strerror(errno);
            return -1;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create the record " + path + ": " + strerror(errno);
    }
    return fd;
}

}  // namespace

bool recordStart(const char *program, const std::string &path, const RecordHeader &header,
                 std::string &error) {
    Writer &w = writer();
    if (w.active) {
        error = "a record is being written already";
        return false;
    }
    const int fd = openRecordFile(path, error);
    if (fd < 0) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(w.lock);
        w.fd = fd;
        w.path = path;
        w.program = program;
        w.active = true;
        w.stopping = false;
        w.failed = false;
        w.lastFrame = 0;
        w.appended = 1;
        w.handled = 0;
        w.buffer = formatRecordHeader(header);
        w.marks.assign(1, LineMark{w.buffer.size(), 0});
    }
    w.thread = std::thread(writerThread);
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
    Writer &w = writer();
    uint32_t frame = 0;
    {
        std::lock_guard<std::mutex> guard(w.lock);
        frame = w.lastFrame;
    }
    append(frame, "report " + recordEscape(line));
}

void recordSync() {
    Writer &w = writer();
    std::unique_lock<std::mutex> guard(w.lock);
    if (!w.active) {
        return;
    }
    const uint64_t target = w.appended;
    w.syncWanted = true;
    w.wake.notify_all();
    w.progress.wait_for(guard, std::chrono::seconds(3),
                        [&w, target] { return w.handled >= target || w.failed; });
}

void recordFinish(uint32_t frame, int status) {
    Writer &w = writer();
    if (!recordActive()) {
        return;
    }
    append(frame, "end " + std::to_string(frame) + " " + std::to_string(status & 0xFF));
    {
        std::lock_guard<std::mutex> guard(w.lock);
        w.stopping = true;
    }
    w.wake.notify_all();
    if (w.thread.joinable()) {
        w.thread.join();
    }
    std::lock_guard<std::mutex> guard(w.lock);
    close(w.fd);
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
