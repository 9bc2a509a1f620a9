// Headless runs of the patrev executable under a private Xvfb.
#include "tests/host/xvfb_harness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char **environ;

namespace {

int ignoreXErrors(Display *, XErrorEvent *) {
    return 0;
}

const int XvfbStartSeconds = 15;

std::vector<char *> pointersOf(std::vector<std::string> &words) {
    std::vector<char *> pointers;
    for (std::string &word : words) {
        pointers.push_back(&word[0]);
    }
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> environmentWith(const std::vector<std::string> &added) {
    std::vector<std::string> all;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string &extra : added) {
            replaced = replaced || extra.substr(0, extra.find('=')) == name;
        }
        if (!replaced) {
            all.push_back(text);
        }
    }
    for (const std::string &extra : added) {
        if (extra.find('=') != std::string::npos) {
            all.push_back(extra);
        }
    }
    return all;
}
}  // namespace

XvfbServer::XvfbServer(int width, int height, bool withGl) {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server left behind by a test killed on time-out
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string fd = std::to_string(fds[1]);
        if (withGl) {
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        } else {
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", "-noreset", "-extension", "GLX",
                   static_cast<char *>(nullptr));
        }
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    std::string number;
    double deadline = nowSeconds() + XvfbStartSeconds;
    while (nowSeconds() < deadline) {
        pollfd wait = {fds[0], POLLIN, 0};
        if (poll(&wait, 1, 200) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1) {
                break;
            }
            if (c == '\n') {
                break;
            }
            number += c;
        }
    }
    close(fds[0]);
    if (number.empty()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return;
    }
    display_ = ":" + number;
    // A window of the program under test can vanish between listing it and asking about it;
    // Xlib's default handler would end the test process for that.
    XSetErrorHandler(ignoreXErrors);
    connection_ = XOpenDisplay(display_.c_str());
}

XvfbServer::~XvfbServer() {
    stop();
}

void XvfbServer::pause(bool paused) const {
    if (pid_ > 0) {
        kill(pid_, paused ? SIGSTOP : SIGCONT);
    }
}

void XvfbServer::stop() {
    pause(false);
    if (connection_ != nullptr) {
        XCloseDisplay(static_cast<Display *>(connection_));
        connection_ = nullptr;
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        double deadline = nowSeconds() + 5;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (nowSeconds() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            usleep(10000);
        }
        pid_ = -1;
    }
}

RgbImage XvfbServer::capture() const {
    RgbImage image;
    Display *display = static_cast<Display *>(connection_);
    if (display == nullptr) {
        return image;
    }
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage *shot =
        XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (shot == nullptr) {
        return image;
    }
    image.width = attributes.width;
    image.height = attributes.height;
    image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
    size_t at = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            unsigned long pixel = XGetPixel(shot, x, y);
            image.rgb[at++] = static_cast<uint8_t>((pixel & shot->red_mask) >> 16);
            image.rgb[at++] = static_cast<uint8_t>((pixel & shot->green_mask) >> 8);
            image.rgb[at++] = static_cast<uint8_t>(pixel & shot->blue_mask);
        }
    }
    XDestroyImage(shot);
    return image;
}

int XvfbServer::mappedTopWindows() const {
    Display *display = static_cast<Display *>(connection_);
    if (display == nullptr) {
        return -1;
    }
    Window root;
    Window parent;
    Window *children = nullptr;
    unsigned int count = 0;
    XSync(display, False);
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    int mapped = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            ++mapped;
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return mapped;
}

bool XvfbServer::sendKeys(const std::vector<std::string> &keys) const {
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "250"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    std::string dir = makeTempDir();
    ChildProcess child = startChild(argv, {"DISPLAY=" + display_}, dir);
    int status = -1;
    bool ended = waitChild(child, 20, status);
    removeDir(dir);
    return ended && status == 0;
}

std::vector<std::string> patrevEnvironment(const XvfbServer &server) {
    // Mesa's rasteriser and shader-cache threads still alive at exit can crash the leak
    // checker's stop of the world.
    return {"DISPLAY=" + server.display(), "SDL_VIDEODRIVER=x11",
            std::string("LSAN_OPTIONS=suppressions=") + PATREV_HOST_LSAN_SUPPRESSIONS,
            "LP_NUM_THREADS=0", "MESA_SHADER_CACHE_DISABLE=true"};
}

ChildProcess startChild(const std::vector<std::string> &argv,
                        const std::vector<std::string> &environment, const std::string &dir) {
    ChildProcess child;
    child.outputFile = dir + "/stdout";
    child.errorFile = dir + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, child.outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, child.errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words(argv);
    std::vector<std::string> variables = environmentWith(environment);
    std::vector<char *> argvPointers = pointersOf(words);
    std::vector<char *> environmentPointers = pointersOf(variables);
    if (posix_spawnp(&child.pid, argvPointers[0], &actions, nullptr, argvPointers.data(),
                     environmentPointers.data()) != 0) {
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

bool waitChild(ChildProcess &child, double seconds, int &status) {
    if (child.pid <= 0) {
        return false;
    }
    double deadline = nowSeconds() + seconds;
    int raw = 0;
    while (true) {
        pid_t done = waitpid(child.pid, &raw, WNOHANG);
        if (done == child.pid) {
            child.pid = -1;
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        }
        if (nowSeconds() > deadline) {
            killChild(child);
            return false;
        }
        usleep(10000);
    }
}

void killChild(ChildProcess &child) {
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        child.pid = -1;
    }
}

double nowSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

bool waitUntil(const std::function<bool()> &condition, double seconds) {
    const double deadline = nowSeconds() + seconds;
    while (!condition()) {
        if (nowSeconds() > deadline) {
            return false;
        }
        usleep(20000);
    }
    return true;
}

int openPseudoTerminal(std::string &slave, bool nonBlocking) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0));
    if (master < 0) {
        return -1;
    }
    const char *name = nullptr;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
        close(master);
        return -1;
    }
    slave = name;
    return master;
}

bool sendAt9600Baud(int fd, const std::string &bytes) {
    const long characterNs = 1041667;  // ten bits at 9600 baud
    timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    for (char c : bytes) {
        if (write(fd, &c, 1) != 1) {
            return false;
        }
        at.tv_nsec += characterNs;
        if (at.tv_nsec >= 1000000000) {
            at.tv_nsec -= 1000000000;
            at.tv_sec += 1;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
    return true;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string makeTempDir() {
    char pattern[] = "/tmp/patrev-host-test-XXXXXX";
    const char *made = mkdtemp(pattern);
    return made != nullptr ? made : "/tmp";
}

void removeDir(const std::string &dir) {
    if (dir.rfind("/tmp/patrev-host-test-", 0) != 0) {
        return;
    }
    std::vector<std::string> argv = {"rm", "-rf", dir};
    std::vector<char *> pointers = pointersOf(argv);
    pid_t pid;
    if (posix_spawnp(&pid, "rm", nullptr, nullptr, pointers.data(), environ) == 0) {
        waitpid(pid, nullptr, 0);
    }
}

bool readPng(const std::string &path, RgbImage &image) {
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    bool ok = png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok;
}

RgbImage placeOnBlack(const RgbImage &image, int width, int height) {
    RgbImage screen;
    screen.width = width;
    screen.height = height;
    screen.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    int left = (width - image.width) / 2;
    int top = (height - image.height) / 2;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            int sx = x + left;
            int sy = y + top;
            if (sx < 0 || sy < 0 || sx >= width || sy >= height) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                screen.rgb[(static_cast<size_t>(sy) * width + sx) * 3 + c] =
                    image.rgb[(static_cast<size_t>(y) * image.width + x) * 3 + c];
            }
        }
    }
    return screen;
}

std::string describeDifference(const RgbImage &got, const RgbImage &expected) {
    std::ostringstream text;
    if (got.width != expected.width || got.height != expected.height) {
        text << "size " << got.width << "x" << got.height << ", expected " << expected.width << "x"
             << expected.height;
        return text.str();
    }
    size_t differing = 0;
    size_t first = 0;
    for (size_t i = 0; i < got.rgb.size(); i += 3) {
        if (got.rgb[i] != expected.rgb[i] || got.rgb[i + 1] != expected.rgb[i + 1] ||
            got.rgb[i + 2] != expected.rgb[i + 2]) {
            if (differing == 0) {
                first = i / 3;
            }
            ++differing;
        }
    }
    if (differing == 0) {
        return "equal";
    }
    size_t x = first % got.width;
    size_t y = first / got.width;
    size_t at = first * 3;
    text << differing << " pixels differ; first at (" << x << ", " << y << "): got "
         << int(got.rgb[at]) << "," << int(got.rgb[at + 1]) << "," << int(got.rgb[at + 2])
         << " expected " << int(expected.rgb[at]) << "," << int(expected.rgb[at + 1]) << ","
         << int(expected.rgb[at + 2]);
    return text.str();
}
