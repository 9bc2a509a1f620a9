// The Windows modules' parts that Wine shows as Windows does: names of COM and parallel ports,
// error texts, files in binary, the console's line ends, durable replacement, priorities and
// DPI awareness. The COM port's traffic and the console events have tests of their own.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/windows/com_port.h"
#include "platform/windows/console_events.h"
#include "platform/windows/dpi.h"
#include "platform/windows/durable_file.h"
#include "platform/windows/parport_inpout.h"
#include "platform/windows/timing.h"
#include "tests/support/test_files.h"

void hostNotice(const char *, ...) {}

namespace {

std::string scratch(const std::string &name) {
    return scratchPath("windows", name);
}

TEST(ComPortNames, BareComNamesGetTheDevicePrefix) {
    const struct {
        const char *given;
        const char *opened;
    } cases[] = {
        {"COM3", "\\\\.\\COM3"},
        {"com10", "\\\\.\\com10"},
        {"COM256", "\\\\.\\COM256"},
        {"\\\\.\\COM10", "\\\\.\\COM10"},  // already a device name
        {"COM0", "COM0"},
        {"COM", "COM"},
        {"COM1:", "COM1:"},
        {"COMX", "COMX"},
        {"/dev/ttyS0", "/dev/ttyS0"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(comPortDeviceName(c.given), c.opened) << c.given;
    }
}

TEST(ComPortNames, WindowsErrorsAsErrnoValues) {
    const struct {
        unsigned long code;
        int error;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT},    {ERROR_ACCESS_DENIED, EBUSY},
        {ERROR_NOT_SUPPORTED, ENOSYS},     {ERROR_BAD_COMMAND, ENODEV},
        {ERROR_OPERATION_ABORTED, ENODEV}, {ERROR_DEVICE_NOT_CONNECTED, ENODEV},
        {ERROR_INVALID_PARAMETER, EINVAL}, {ERROR_CRC, EIO},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(errnoFromWindowsError(c.code), c.error) << c.code;
        // every one has a text of the C library's own: the notices print it
        EXPECT_STRNE(strerror(errnoFromWindowsError(c.code)), "Unknown error") << c.code;
    }
}

TEST(ComPort, AMissingPortIsRefusedWithErrno) {
    errno = 0;
    EXPECT_FALSE(serialDeviceOpen("COM199"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(serialDeviceIsOpen());
    int error = 0;
    uint8_t byte = 0;
    EXPECT_EQ(serialDeviceRead(&byte, 1, error), 0) << "a closed port reads as quiet";
    EXPECT_TRUE(serialDeviceWrite(0x55, error));
}

TEST(Parport, NamesAndAddresses) {
    const struct {
        const char *name;
        bool known;
        uint16_t address;
    } cases[] = {
        {"LPT1", true, 0x378},  {"lpt2", true, 0x278},  {"LPT3", true, 0x3BC},
        {"0x378", true, 0x378}, {"D010", true, 0xD010}, {"0XBC00", true, 0xBC00},
        {"LPT4", false, 0},     {"0x", false, 0},       {"0", false, 0},
        {"12345", false, 0},    {"0x1G", false, 0},     {"", false, 0},
    };
    for (const auto &c : cases) {
        uint16_t address = 0;
        EXPECT_EQ(parportAddressFrom(c.name, address), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(address, c.address) << c.name;
        }
    }
}

TEST(Parport, RefusedWithWhatToInstallWhereTheDriverIsAbsent) {
    int error = 0;
    EXPECT_EQ(ppdevOpen("LPT1", error), -1);
    EXPECT_EQ(error, ENOENT);
    EXPECT_NE(strstr(parportDriverText(ENOENT), "inpoutx64.dll"), nullptr);
    EXPECT_NE(strstr(parportDriverText(ENOENT), "administrator"), nullptr);
    error = 0;
    EXPECT_EQ(ppdevOpen("printer", error), -1);
    EXPECT_EQ(error, EINVAL) << "a name that is no port is told apart from a missing driver";
}

// The seam's files: 1Ah and 0Ah are bytes like any other, in and out.
TEST(Files, ControlBytesRoundTripAndReadOnlyIsRefused) {
    const std::string path = scratch("crtfx.com");
    const std::string bytes("\x1a\n\r\n\x1a\x00\xff", 7);
    writeFileBytes(path, bytes);
    FileHandle file = fileOpenExisting(path.c_str());
    ASSERT_GE(file, 0);
    EXPECT_EQ(fileSize(file), 7);
    for (char expected : bytes) {
        EXPECT_EQ(fileReadByte(file), static_cast<uint8_t>(expected));
    }
    EXPECT_EQ(fileReadByte(file), -1);
    ASSERT_TRUE(fileSeek(file, 1));
    EXPECT_TRUE(fileWriteByte(file, 0x0A));
    EXPECT_TRUE(fileWriteByte(file, 0x1A));
    ASSERT_TRUE(fileSeek(file, 2));
    EXPECT_EQ(fileReadByte(file), 0x1A) << "a later read sees the write";
    EXPECT_TRUE(fileClose(file));
    EXPECT_EQ(fileContents(path), std::string("\x1a\n\x1a\n\x1a\x00\xff", 7));

    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(fileOpenExisting(path.c_str()), -1);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(fileOpenExisting(scratch("missing").c_str()), -1);
    EXPECT_EQ(fileOpenExisting(testing::TempDir().c_str()), -1) << "a folder";
    DeleteFileA(path.c_str());
}

// The C library's own files, opened without "b", are binary too (binary_mode.cpp).
TEST(Files, TextModeIsNowhere) {
    const std::string path = scratch("stdio");
    FILE *out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    fputs(
        "a\n\x1a"
        "b\n",
        out);
    fclose(out);
    EXPECT_EQ(fileContents(path),
              "a\n\x1a"
              "b\n");
    FILE *in = fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char line[16] = {};
    EXPECT_EQ(fread(line, 1, sizeof line, in), 5u) << "a read goes on past 1Ah";
    fclose(in);
    DeleteFileA(path.c_str());
}

TEST(Console, LinesEndInCrLf) {
    const std::string path = scratch("console");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    consoleWrite("one\ntwo\n\nthree\x1a");
    consoleWrite("");
    consoleWrite("\n");
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(file);
    EXPECT_EQ(fileContents(path), "one\r\ntwo\r\n\r\nthree\x1a\r\n");
    DeleteFileA(path.c_str());
}

TEST(DurableFiles, ReplacedInOneStep) {
    const std::string target = scratch("report.json");
    writeFileBytes(target, "old");
    std::string partial;
    int fd = durableCreatePartial(target, partial);
    ASSERT_GE(fd, 0) << strerror(errno);
    EXPECT_EQ(partial.rfind(target + ".", 0), 0u) << partial;
    std::string again;
    int other = durableCreatePartial(target, again);
    ASSERT_GE(other, 0);
    EXPECT_NE(again, partial) << "two partial files never share a name";
    _close(other);
    DeleteFileA(again.c_str());

    ASSERT_EQ(_write(fd, "new\n\x1a", 5), 5);
    EXPECT_EQ(durableSync(fd), 0);
    _close(fd);
    EXPECT_EQ(fileContents(target), "old") << "nothing seen before the replacement";
    EXPECT_EQ(durableReplace(partial.c_str(), target.c_str()), 0);
    EXPECT_EQ(fileContents(target), "new\n\x1a");
    EXPECT_EQ(GetFileAttributesA(partial.c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_EQ(durableSync(-1), EBADF);
    EXPECT_NE(durableReplace(scratch("none").c_str(), target.c_str()), 0);
    EXPECT_EQ(fileContents(target), "new\n\x1a") << "a failed replacement leaves the file";
    EXPECT_EQ(durableCreatePartial(scratch("no_folder") + "\\report.json", partial), -1);
    DeleteFileA(target.c_str());
}

TEST(Timing, RealtimeRaisesAndGivesBackTheThread) {
    EXPECT_TRUE(timerResolutionBegin());
    RealtimeGrant grant = realtimeBegin();
    EXPECT_EQ(grant.threadHigh,
              GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_EQ(grant.processHigh, GetPriorityClass(GetCurrentProcess()) == HIGH_PRIORITY_CLASS);
    EXPECT_NE(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(REALTIME_PRIORITY_CLASS));
    EXPECT_EQ(grant.refused.empty(), grant.processHigh && grant.threadHigh && grant.multimedia)
        << grant.refused;
    realtimeEnd();
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    timerResolutionEnd();
}

TEST(Dpi, AwareAndStaysAware) {
    DpiAwareness first = declareDpiAware();
    EXPECT_NE(first, DpiUnaware);
    EXPECT_EQ(declareDpiAware(), first) << "a second declaration keeps the level";
    EXPECT_STREQ(dpiAwarenessName(DpiPerMonitorV2), "per-monitor v2");
    EXPECT_STREQ(dpiAwarenessName(DpiUnaware), "unaware");
}

TEST(ConsoleEvents, StatusesAndNames) {
    EXPECT_EQ(consoleEventStatus(ConsoleEventCtrlC), 130);
    EXPECT_EQ(consoleEventStatus(ConsoleEventCtrlBreak), 149);
    EXPECT_EQ(consoleEventStatus(ConsoleEventClosed), 129);
    EXPECT_EQ(consoleEventStatus(ConsoleEventNone), 0);
    EXPECT_STREQ(consoleEventName(ConsoleEventClosed), "console closed");
    consoleEventsStart();
    EXPECT_EQ(consoleEventPending(), ConsoleEventNone);
}

}  // namespace
