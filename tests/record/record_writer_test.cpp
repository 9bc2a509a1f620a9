// The record's writer against real files and devices: lines reach the file while the run goes
// on, a device that refuses writes gives one notice and the frame from which the record is
// incomplete, a reader that goes away is no signal, and nothing the user owns is overwritten.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/record/session_record.h"
#include "tests/support/test_files.h"

namespace {

const double WaitSeconds = 10;  // a bound for a loaded machine, not a speed claim

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string scratch(const std::string &name) {
    const std::string path = scratchPath("record", name);
    unlink(path.c_str());
    return path;
}

RecordHeader smallHeader() {
    RecordHeader header;
    header.started = utcTimestamp();
    header.platform = "simulated-pc";
    header.arguments = {"-period", "5"};
    header.refreshHz = 60;
    return header;
}

const uint8_t grey[RECORD_DAC_VALUES] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Standard error of this process into a file while it lives: the writer's notices.
class StderrCapture {
public:
    explicit StderrCapture(const std::string &path) : path_(path) {
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture() { restore(); }
    std::string text() {
        restore();
        return slurp(path_);
    }

private:
    void restore() {
        if (saved_ >= 0) {
            fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }
    std::string path_;
    int saved_ = -1;
};

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(RecordWriter, LinesReachTheFileWhileTheRunGoesOnAndTheRecordReadsBack) {
    const std::string path = scratch("rec");
    std::string error;
    ASSERT_TRUE(recordStart("test", path, smallHeader(), error)) << error;
    recordLoad(1, 16, grey);
    recordLpt(1, 17, 255);
    recordKey(1, 43);
    recordSerial(1, 3, 13);
    recordPicture(1, 0x0123456789ABCDEFull);
    recordDevice(1, true, "COM1 /dev/pts/9: Input/output error");
    // No finish yet: the writer's thread alone must bring the lines out.
    const double deadline = monotonicSeconds() + WaitSeconds;
    while (slurp(path).find("device 1 lost") == std::string::npos &&
           monotonicSeconds() < deadline) {
        usleep(10000);
    }
    EXPECT_NE(slurp(path).find("key 1 43\nserial 1 3 13\npicture 1 0123456789ABCDEF\n"),
              std::string::npos)
        << slurp(path);
    recordReport("1 frame shown");
    recordFinish(1, 0);
    uint64_t from = 0;
    EXPECT_FALSE(recordIncomplete(from));
    SessionRecord record;
    ASSERT_EQ(readSessionRecord(path, record, error), RecordRead) << error;
    EXPECT_TRUE(record.ended);
    ASSERT_EQ(record.events.size(), 7u);
    EXPECT_EQ(record.events[0].timeUs, 16u);
    EXPECT_EQ(record.events[0].dac[14], 15);
    EXPECT_EQ(record.events[3].point, 3u);
    EXPECT_EQ(record.events[4].hash, 0x0123456789ABCDEFull);
    EXPECT_EQ(record.events[6].text, "1 frame shown");
    unlink(path.c_str());
}

TEST(RecordWriter, ADeviceThatRefusesWritesGivesOneNoticeAndTheFrameFromWhichItIsIncomplete) {
    StderrCapture capture(scratch("stderr"));
    std::string error;
    ASSERT_TRUE(recordStart("test", "/dev/full", smallHeader(), error)) << error;
    for (uint32_t frame = 1; frame <= 200; ++frame) {
        recordLoad(frame, frame * 16, grey);
        recordLpt(frame, frame * 16 + 1, 0);
    }
    recordFinish(200, 0);
    uint64_t from = 99;
    EXPECT_TRUE(recordIncomplete(from));
    EXPECT_EQ(from, 0u);  // the header itself did not reach it
    const std::string notices = capture.text();
    EXPECT_EQ(count(notices, "cannot write the record /dev/full"), 1u) << notices;
    EXPECT_NE(notices.find("incomplete from frame 0 on"), std::string::npos) << notices;
}

TEST(RecordWriter, AFifoWhoseReaderGoesAwayIsAFailedWriteNotASignal) {
    const std::string path = scratch("fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    StderrCapture capture(scratch("stderr"));
    std::string error;
    ASSERT_TRUE(recordStart("test", path, smallHeader(), error)) << error;
    recordLpt(4, 64, 255);
    std::string got;
    const double deadline = monotonicSeconds() + WaitSeconds;
    while (got.find("lpt 4 64 255\n") == std::string::npos && monotonicSeconds() < deadline) {
        char bytes[4096];
        const ssize_t n = read(reader, bytes, sizeof bytes);
        if (n > 0) {
            got.append(bytes, static_cast<size_t>(n));
        } else {
            usleep(10000);
        }
    }
    ASSERT_NE(got.find("lpt 4 64 255\n"), std::string::npos);
    close(reader);
    recordLpt(5, 80, 0);
    recordLpt(6, 96, 0);
    recordFinish(6, 0);
    uint64_t from = 0;
    EXPECT_TRUE(recordIncomplete(from));
    EXPECT_EQ(from, 5u);
    EXPECT_NE(capture.text().find("incomplete from frame 5 on"), std::string::npos);
    unlink(path.c_str());
}

TEST(RecordWriter, AFileThatExistsIsNeverOverwritten) {
    const std::string path = scratch("rec");
    {
        std::ofstream out(path);
        out << "yesterday's session\n";
    }
    std::string error;
    EXPECT_FALSE(recordStart("test", path, smallHeader(), error));
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    EXPECT_EQ(slurp(path), "yesterday's session\n");
    EXPECT_FALSE(recordActive());
    unlink(path.c_str());
}

}  // namespace
