// A FIFO whose reader is the test's own and reads only when asked: a target or a standard
// error that a test can stop, fill, drain or take away.
#ifndef TESTS_SUPPORT_STOPPED_FIFO_H
#define TESTS_SUPPORT_STOPPED_FIFO_H

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

struct StoppedFifo {
    std::string path;
    int reader = -1;
    // pipeBytes > 0: the pipe made that small (Linux's least is a page)
    StoppedFifo(const std::string &at, int pipeBytes) : path(at) {
        if (mkfifo(path.c_str(), 0600) == 0) {
            reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (pipeBytes > 0) {
                fcntl(reader, F_SETPIPE_SZ, pipeBytes);
            }
        }
    }
    StoppedFifo(const StoppedFifo &) = delete;
    StoppedFifo &operator=(const StoppedFifo &) = delete;
    ~StoppedFifo() {
        goAway();
        unlink(path.c_str());
    }
    std::string drain() {
        std::string got;
        char bytes[65536];
        ssize_t n = 0;
        while (reader >= 0 && (n = read(reader, bytes, sizeof bytes)) > 0) {
            got.append(bytes, static_cast<size_t>(n));
        }
        return got;
    }
    // Fills the pipe from a writer of the test's own: the next write of anyone else blocks.
    void fill() {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        const std::string filler(4096, '.');
        while (fd >= 0 && write(fd, filler.data(), filler.size()) > 0) {
        }
        close(fd);
    }
    // The reader goes away: a writer then gets EPIPE.
    void goAway() {
        if (reader >= 0) {
            close(reader);
        }
        reader = -1;
    }
};

// Standard error of this process into the FIFO, its pipe filled first: every write to it blocks
// until the FIFO's reader drains it. Returns the standard error to put back with dup2.
inline int blockStderrInto(const StoppedFifo &fifo) {
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int fd = open(fifo.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const std::string filler(4096, '.');
    while (write(fd, filler.data(), filler.size()) > 0) {
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    dup2(fd, STDERR_FILENO);
    close(fd);
    return saved;
}

#endif
