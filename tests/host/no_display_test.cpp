// patrev on a Linux PC without a display: SDL's invisible video drivers are refused unless
// asked for by name, before any trigger byte goes out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/host/xvfb_harness.h"

namespace {

const std::string Suppressions =
    std::string("LSAN_OPTIONS=suppressions=") + PATREV_HOST_LSAN_SUPPRESSIONS;

long fileSize(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : 0;
}

class NoDisplay : public testing::Test {
protected:
    void SetUp() override {
        if (access("/dev/dri", F_OK) == 0) {
            GTEST_SKIP() << "a KMS device is present: SDL may show a picture without X";
        }
        dir = makeTempDir();
        triggers = dir + "/triggers";
    }
    void TearDown() override {
        if (!dir.empty()) {
            removeDir(dir);
        }
    }
    ChildProcess start(const std::vector<std::string> &environment) {
        std::vector<std::string> all = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                        "SDL_VIDEODRIVER", Suppressions};
        all.insert(all.end(), environment.begin(), environment.end());
        return startChild({PATREV_HOST_EXE, "--trigger-file=" + triggers}, all, dir);
    }
    std::string dir;
    std::string triggers;
};

TEST_F(NoDisplay, EndsWithStatus1BeforeAnyTrigger) {
    ChildProcess child = start({});
    int status = -1;
    ASSERT_TRUE(waitChild(child, 30, status)) << "still running without a display";
    EXPECT_EQ(status, 1);
    EXPECT_NE(readFile(child.errorFile).find("patrev: no display: "), std::string::npos)
        << readFile(child.errorFile);
    EXPECT_EQ(fileSize(triggers), 0) << "trigger bytes went out";
}

TEST_F(NoDisplay, AnInvisibleDriverAskedForByNameRuns) {
    for (const char *driver : {"offscreen", "dummy"}) {
        ChildProcess child = start({std::string("SDL_VIDEODRIVER=") + driver});
        ASSERT_GT(child.pid, 0);
        bool ended = false;
        const double deadline = nowSeconds() + 30;
        while (fileSize(triggers) < 3 && nowSeconds() < deadline) {
            int raw = 0;
            if (waitpid(child.pid, &raw, WNOHANG) == child.pid) {
                child.pid = -1;
                ended = true;
                break;
            }
            usleep(20000);
        }
        EXPECT_FALSE(ended) << driver << ": " << readFile(child.errorFile);
        EXPECT_GE(fileSize(triggers), 3) << driver;
        killChild(child);
        unlink(triggers.c_str());
    }
}

}  // namespace
