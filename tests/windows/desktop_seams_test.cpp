// The Windows side of patrev.exe's seams that Wine shows as Windows does: the record's and the
// report's files, device identities, the clock, and the trigger file's bytes.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/desktop/clock.h"
#include "platform/desktop/device_identity.h"
#include "platform/desktop/trigger_devices.h"
#include "platform/record/file_io.h"
#include "tests/support/test_files.h"

void hostNotice(const char *, ...) {}

namespace {

std::string scratch(const std::string &name) {
    return scratchPath("seams", name);
}

bool same(const DeviceIdentity &a, const DeviceIdentity &b) {
    return a.known && b.known && a.character == b.character && a.number == b.number &&
           a.filesystem == b.filesystem;
}

// Bytes a text mode would change: LF, CR LF's CR, the end-of-file 1Ah.
const std::string ControlBytes(
    "a\nb\r\n\x1a"
    "c\xff",
    8);

TEST(FileIo, ARecordIsANewFileInBinaryAndNeverOverwritten) {
    const std::string path = scratch("record");
    std::string error;
    int fd = recordFileOpen(path, error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(fileWriteAll(fd, ControlBytes.data(), ControlBytes.size()), 0);
    EXPECT_EQ(fileSyncData(fd), 0);
    EXPECT_EQ(fileClose(fd), 0);
    EXPECT_EQ(fileContents(path), ControlBytes);
    EXPECT_EQ(recordFileOpen(path, error), -1);
    EXPECT_NE(error.find("exists already"), std::string::npos) << error;
    EXPECT_EQ(fileContents(path), ControlBytes);
    DeleteFileA(path.c_str());
}

TEST(FileIo, TheReportReplacesItsTargetWholeFromAPartialBesideIt) {
    const std::string target = scratch("report.json");
    writeFileBytes(target, "old");
    std::string error;
    ASSERT_TRUE(fileTargetUsable(target, error)) << error;
    std::string partial;
    int fd = fileCreatePartial(target, partial);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(partial.compare(0, target.size() + 1, target + "."), 0) << partial;
    EXPECT_EQ(fileWriteAll(fd, ControlBytes.data(), ControlBytes.size()), 0);
    EXPECT_EQ(fileSyncAll(fd), 0);
    EXPECT_EQ(fileClose(fd), 0);
    EXPECT_EQ(fileContents(target), "old");  // untouched until the replacement
    EXPECT_EQ(fileReplace(partial, target), 0);
    EXPECT_EQ(fileContents(target), ControlBytes);
    EXPECT_EQ(GetFileAttributesA(partial.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(target.c_str());
}

TEST(FileIo, TargetsThatNoReportCanReplaceAreRefused) {
    const std::string folder = scratch("folder");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string readOnly = scratch("read-only");
    writeFileBytes(readOnly, "x");
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string pipeName =
        "\\\\.\\pipe\\patrev-report-" + std::to_string(GetCurrentProcessId());
    const HANDLE pipe = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1,
                                         4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const struct {
        std::string path;
        const char *reason;
    } cases[] = {
        {folder, "directory"},
        {folder + "\\", "directory"},
        {scratch("new") + "/", "directory"},
        {readOnly, "read-only"},
        // a device's name takes the partial file and refuses the rename, at the run's end
        {"NUL", "not a regular file"},
        {"con.txt", "not a regular file"},
        {folder + "\\nul.json", "not a regular file"},
        {"COM9", "not a regular file"},
        {pipeName, "not a regular file"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(fileTargetUsable(c.path, error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
    }
    std::string error;
    EXPECT_TRUE(fileTargetUsable(scratch("not-there-yet.json"), error)) << error;
    CloseHandle(pipe);
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(readOnly.c_str());
    RemoveDirectoryA(folder.c_str());
}

TEST(FileIo, AReadAtAnOffsetLeavesThePositionWhereItWas) {
    const std::string path = scratch("replayed");
    writeFileBytes(path, "0123456789");
    int fd = fileOpenForReading(path);
    ASSERT_GE(fd, 0);
    char bytes[8] = {};
    ASSERT_EQ(_read(fd, bytes, 3), 3);
    EXPECT_EQ(std::string(bytes, 3), "012");
    ASSERT_EQ(fileReadAt(fd, bytes, 4, 5), 4);
    EXPECT_EQ(std::string(bytes, 4), "5678");
    ASSERT_EQ(_read(fd, bytes, 2), 2);
    EXPECT_EQ(std::string(bytes, 2), "34");
    EXPECT_EQ(fileClose(fd), 0);
    EXPECT_EQ(fileOpenForReading(scratch("missing")), -1);
    DeleteFileA(path.c_str());
}

TEST(FileIo, UtcCalendar) {
    tm parts = {};
    // 1972-02-29 23:59:59 UTC: a leap day, at the last second
    ASSERT_TRUE(utcCalendarOf(static_cast<time_t>(68255999), parts));
    EXPECT_EQ(parts.tm_year, 72);
    EXPECT_EQ(parts.tm_mon, 1);
    EXPECT_EQ(parts.tm_mday, 29);
    EXPECT_EQ(parts.tm_hour, 23);
    EXPECT_EQ(parts.tm_min, 59);
    EXPECT_EQ(parts.tm_sec, 59);
}

TEST(DeviceIdentity, FilesByTheirIndexPortsByTheirName) {
    const std::string a = scratch("a");
    const std::string b = scratch("b");
    writeFileBytes(a, "a");
    writeFileBytes(b, "b");
    int a1 = _open(a.c_str(), _O_RDONLY | _O_BINARY);
    int a2 = _open(a.c_str(), _O_RDONLY | _O_BINARY);
    int b1 = _open(b.c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_TRUE(a1 >= 0 && a2 >= 0 && b1 >= 0);
    EXPECT_TRUE(same(deviceIdentityOf(a1), deviceIdentityOf(a2)));
    EXPECT_FALSE(same(deviceIdentityOf(a1), deviceIdentityOf(b1)));
    DeviceIdentity at;
    ASSERT_TRUE(deviceIdentityAt(a.c_str(), at));
    EXPECT_TRUE(same(at, deviceIdentityOf(a1)));
    EXPECT_FALSE(deviceIdentityOf(-1).known);
    EXPECT_FALSE(deviceIdentityAt(scratch("missing").c_str(), at));
    _close(a1);
    _close(a2);
    _close(b1);
    // COM1 is mapped in the test prefix; COM9 is not
    ASSERT_TRUE(deviceIdentityAt("COM1", at));
    EXPECT_TRUE(at.known && at.character);
    ASSERT_TRUE(deviceIdentityAt("\\\\.\\COM1", at));
    EXPECT_TRUE(at.known && at.character);
    EXPECT_FALSE(deviceIdentityAt("COM9", at));
    // each port its own identity, by its name under either spelling
    DeviceIdentity com1;
    ASSERT_TRUE(deviceIdentityAt("com1", com1));
    ASSERT_TRUE(deviceIdentityAt("\\\\.\\COM1", at));
    EXPECT_TRUE(same(at, com1));
    DeviceIdentity com2;
    ASSERT_TRUE(deviceIdentityAt("COM2", com2));
    EXPECT_FALSE(same(com1, com2));
    DeviceIdentity lpt1;
    ASSERT_TRUE(deviceIdentityAt("LPT1", lpt1));
    DeviceIdentity lptAddress;
    ASSERT_TRUE(deviceIdentityAt("0x378", lptAddress));
    EXPECT_TRUE(same(lpt1, lptAddress));
    EXPECT_FALSE(same(lpt1, com1));
    DeleteFileA(a.c_str());
    DeleteFileA(b.c_str());
}

TEST(Clock, SleepsReturnNoEarlierAndTheCountersAdvance) {
    const int64_t millisecond = 1000000;
    for (int64_t wait : {0 * millisecond, 1 * millisecond / 2, 5 * millisecond, 20 * millisecond}) {
        const int64_t start = monotonicNs();
        sleepUntilMonotonicNs(start + wait);
        const int64_t slept = monotonicNs() - start;
        EXPECT_GE(slept, wait);
        EXPECT_LT(slept, wait + 500 * millisecond);  // bounded, even on a loaded machine
    }
    const int64_t cpuStart = threadCpuNs();
    const int64_t spinUntil = monotonicNs() + 50 * millisecond;
    while (monotonicNs() < spinUntil) {
    }
    EXPECT_GT(threadCpuNs(), cpuStart);
    const int64_t before = monotonicNs();
    sleepForNs(millisecond);
    EXPECT_GT(monotonicNs(), before);
}

TEST(TriggerDevices, ATriggerFileGetsEveryByteAsItIsAppended) {
    const std::string path = scratch("frames");
    int error = 0;
    int fd = triggerFileOpen(path.c_str(), error);
    ASSERT_GE(fd, 0) << error;
    for (uint8_t value : {0x0A, 0x1A, 0xFF, 0x00}) {
        EXPECT_TRUE(triggerDeviceWrite(fd, value, error));
    }
    triggerDeviceClose(fd);
    fd = triggerFileOpen(path.c_str(), error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_TRUE(triggerDeviceWrite(fd, 0x0D, error));
    triggerDeviceClose(fd);
    EXPECT_EQ(fileContents(path), std::string("\x0a\x1a\xff\x00\x0d", 5));
    DeleteFileA(path.c_str());
}

TEST(TriggerDevices, ErrorsAndTheirHints) {
    EXPECT_TRUE(triggerDeviceGone(EPIPE));
    EXPECT_TRUE(triggerDeviceGone(ENODEV));
    EXPECT_FALSE(triggerDeviceGone(EAGAIN));
    EXPECT_NE(strstr(triggerDeviceHint(TriggerParport, ENOENT), "inpoutx64.dll"), nullptr);
    EXPECT_NE(strstr(triggerDeviceHint(TriggerSerial, EBUSY), "another program"), nullptr);
    EXPECT_STREQ(triggerDeviceHint(TriggerFile, EACCES), "");
    EXPECT_NE(strstr(triggerDeviceExamples(), "COM"), nullptr);
}

}  // namespace
