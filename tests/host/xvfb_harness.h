// Headless runs of the patrev executable: an Xvfb server of the test's own, child processes with
// bounded waits, screen captures and the simulated PC's pictures to compare them with.
#ifndef TESTS_HOST_XVFB_HARNESS_H
#define TESTS_HOST_XVFB_HARNESS_H

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // three bytes a pixel, row by row
    bool operator==(const RgbImage &other) const {
        return width == other.width && height == other.height && rgb == other.rgb;
    }
    bool operator!=(const RgbImage &other) const { return !(*this == other); }
};

class XvfbServer {
public:
    XvfbServer(int width, int height, bool withGl = true);
    // withGl false: a server without GLX, where no GL context can be had.
    ~XvfbServer();
    bool running() const { return pid_ > 0; }
    const std::string &display() const { return display_; }
    RgbImage capture() const;
    // The whole screen as it is now.
    int mappedTopWindows() const;
    // Windows shown on the screen (patrev's window while it runs).
    bool sendKeys(const std::vector<std::string> &keys) const;
    // xdotool key names, one after the other, with a pause between them.
    void stop();
    // Ends the server under whatever runs on it (the test's own connection closed first).
    void pause(bool paused) const;
    // Stops the server (SIGSTOP: it answers nobody) or lets it go on.

private:
    pid_t pid_ = -1;
    std::string display_;
    void *connection_ = nullptr;
};

struct ChildProcess {
    pid_t pid = -1;
    std::string outputFile;  // standard output, then standard error appended to errorFile
    std::string errorFile;
};

ChildProcess startChild(const std::vector<std::string> &argv,
                        const std::vector<std::string> &environment, const std::string &dir);
// Runs argv[0] with these added NAME=VALUE variables (a NAME alone removes that variable),
// output into files in dir.
bool waitChild(ChildProcess &child, double seconds, int &status);
// The exit status; false (the child killed) when it did not end in time.
void killChild(ChildProcess &child);
int openPseudoTerminal(std::string &slave, bool nonBlocking = false);
// The master side (-1 when none could be had), close-on-exec: a copy in patrev itself would keep
// the line from hanging up when the test closes it.
bool sendAt9600Baud(int fd, const std::string &bytes);
// Byte k at k character times from the start, however late a wake-up came: a loaded machine
// sends a little burst, never a slower line. False when a byte was not written.
std::vector<std::string> patrevEnvironment(const XvfbServer &server);
// What a patrev child on the server needs besides its own settings: the display, SDL's X11
// driver, the leak checker's third-party suppressions, Mesa's software GL without threads.
double nowSeconds();
// The monotonic clock, for deadlines.
bool waitUntil(const std::function<bool()> &condition, double seconds = 30);
// Polls every 20 ms; false when the condition still fails after that long. The default is
// generous: CI runs the sanitizer build beside these tests.
std::string readFile(const std::string &path);
std::string makeTempDir();
void removeDir(const std::string &dir);
struct RunCleanup {
    // Whatever ends the test: no patrev left running, no files left behind.
    ChildProcess &child;
    std::string dir;
    ~RunCleanup() {
        killChild(child);
        removeDir(dir);
    }
};

bool readPng(const std::string &path, RgbImage &image);
RgbImage placeOnBlack(const RgbImage &image, int width, int height);
// The image unscaled at the centre of a black screen of that size.
std::string describeDifference(const RgbImage &got, const RgbImage &expected);

#endif
