// The record's text format as a reader meets it: whole records, malformed lines named by their
// number, newer versions refused, files cut off anywhere; version 2's fields; damaged files
// (a directory, an empty file, CR LF, compressed ones).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/devices/picture_hash.h"
#include "platform/record/session_record.h"

namespace {

// A small record as the format describes it: two modes, two arguments (one with a blank and a
// backslash), one frame with each kind of event, a report and the end.
const char fixture[] =
    "patrev-record 1\n"
    "started 2026-12-22T18:00:00Z\n"
    "platform linux-pc\n"
    "setting --serial=/dev/pts/7\n"
    "argument -pattern\n"
    "argument a b\\\\c\\x0A\n"
    "vbe present\n"
    "mode 0101 640 480 8 64 4 1 0001 0\n"
    "mode 011C 1600 1200 8 64 4 1 0001 0\n"
    "com 03F8 0000 0000 0000\n"
    "uart 16550\n"
    "refresh 100.000\n"
    "trigger parport /dev/parport0\n"
    "header-end\n"
    "load 1 16 0 0 0 63 63 63 0 0 0 63 63 63 63 0 0\n"
    "load 2 33 0 0 0 63 63 63 0 0 0 63 63 63 63 0 0\n"
    "load 3 50 63 63 63 0 0 0 63 63 63 0 0 0 63 0 0\n"
    "lpt 3 51 0\n"
    "key 3 0\n"
    "key 3 59\n"
    "serial 3 100\n"
    "device 3 lost COM1 /dev/ttyUSB0: Input/output error\n"
    "load 4 66 63 63 63 0 0 0 63 63 63 0 0 0 63 0 0\n"
    "lpt 4 67 0\n"
    "key 4 27\n"
    "report 4 frames, 0 missed\n"
    "end 4 0\n";

const uint32_t FixtureLines = 27;

TEST(RecordFormat, AWholeRecordReadsAsWritten) {
    SessionRecord record;
    std::string error;
    ASSERT_EQ(parseSessionRecord(fixture, record, error), RecordRead) << error;
    EXPECT_TRUE(record.ended);
    EXPECT_FALSE(record.cutInHeader);
    EXPECT_EQ(record.endFrame, 4u);
    EXPECT_EQ(record.endStatus, 0);
    EXPECT_EQ(record.lastCompleteLine, FixtureLines);
    const RecordHeader &header = record.header;
    EXPECT_EQ(header.platform, "linux-pc");
    EXPECT_EQ(header.settings, std::vector<std::string>{"--serial=/dev/pts/7"});
    EXPECT_EQ(header.arguments, (std::vector<std::string>{"-pattern", "a b\\c\n"}));
    ASSERT_EQ(header.modes.size(), 2u);
    EXPECT_EQ(header.modes[1].number, 0x11C);
    EXPECT_EQ(header.modes[1].width, 1600);
    EXPECT_EQ(header.modes[1].height, 1200);
    EXPECT_EQ(header.comTable[0], 0x3F8);
    EXPECT_DOUBLE_EQ(header.refreshHz, 100.0);
    ASSERT_EQ(record.events.size(), 12u);
    const RecordEvent &lost = record.events[7];
    EXPECT_EQ(lost.kind, RecordEvent::Device);
    EXPECT_EQ(lost.value, 1);
    EXPECT_EQ(lost.text, "COM1 /dev/ttyUSB0: Input/output error");
    EXPECT_EQ(record.events[4].kind, RecordEvent::Key);
    EXPECT_EQ(record.events[5].value, 59);
    EXPECT_EQ(record.events[3].line, 18u);
}

TEST(RecordFormat, TheHeaderWrittenReadsBackTheSame) {
    RecordHeader header;
    header.started = "2026-12-22T18:00:00Z";
    header.platform = "simulated-pc";
    header.program = "patrev 1.0.0";
    header.settings = {"--at", "5:serial:size 3\\r"};
    header.arguments = {"-size", "", " lead", "tab\there", "\xC3\xA9", "back\\slash"};
    header.vbePresent = false;
    header.modes = {{0x105, 1024, 768, 8, 4, 4, 1, 0x1B, 1100}};
    header.comTable[1] = 0x2F8;
    header.uartHasFifo = false;
    header.refreshHz = 59.94;
    header.triggers = {"file /tmp/t r"};
    SessionRecord record;
    std::string error;
    ASSERT_EQ(parseSessionRecord(formatRecordHeader(header), record, error), RecordRead) << error;
    EXPECT_FALSE(record.cutInHeader);
    EXPECT_EQ(record.header.program, "patrev 1.0.0");
    EXPECT_EQ(record.header.settings, header.settings);
    EXPECT_EQ(record.header.arguments, header.arguments);
    EXPECT_FALSE(record.header.vbePresent);
    ASSERT_EQ(record.header.modes.size(), 1u);
    EXPECT_EQ(record.header.modes[0].granularityKb, 4);
    EXPECT_EQ(record.header.modes[0].bytesPerLine, 1100);
    EXPECT_EQ(record.header.comTable[1], 0x2F8);
    EXPECT_FALSE(record.header.uartHasFifo);
    EXPECT_NEAR(record.header.refreshHz, 59.94, 0.0005);
    EXPECT_EQ(record.header.triggers, header.triggers);
    EXPECT_FALSE(record.ended);
}

struct MalformedCase {
    const char *name;
    uint32_t line;
    const char *replacement;  // the fixture's line `line` becomes this
    uint32_t named;           // the line the error names; 0: that same line
};

class MalformedLine : public ::testing::TestWithParam<MalformedCase> {};

std::string withLine(uint32_t number, const std::string &replacement) {
    std::string text = fixture;
    size_t start = 0;
    for (uint32_t n = 1; n < number; ++n) {
        start = text.find('\n', start) + 1;
    }
    const size_t end = text.find('\n', start);
    return text.substr(0, start) + replacement + text.substr(end);
}

TEST_P(MalformedLine, IsNamedByItsNumber) {
    const MalformedCase &c = GetParam();
    SessionRecord record;
    std::string error;
    EXPECT_EQ(parseSessionRecord(withLine(c.line, c.replacement), record, error), RecordMalformed);
    const uint32_t named = c.named != 0 ? c.named : c.line;
    EXPECT_EQ(error.rfind("line " + std::to_string(named) + ": ", 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedLine,
    ::testing::Values(MalformedCase{"not_a_record", 1, "P5", 0},
                      MalformedCase{"version_not_a_number", 1, "patrev-record one", 0},
                      MalformedCase{"unknown_header_line", 4, "colour deep", 0},
                      MalformedCase{"second_com_line", 13, "com 03F8 0000 0000 0000", 0},
                      MalformedCase{"bad_escape", 5, "argument a\\qb", 0},
                      MalformedCase{"raw_tab", 5, "argument a\tb", 0},
                      MalformedCase{"mode_fields_missing", 8, "mode 0101 640 480 8", 0},
                      MalformedCase{"mode_width_zero", 8, "mode 0101 0 480 8 64 4 1 0001 0", 0},
                      MalformedCase{"com_not_hex", 10, "com 03F8 zz 0 0", 0},
                      MalformedCase{"refresh_negative", 12, "refresh -5", 0},
                      MalformedCase{"header_lacks_uart", 11, "trigger none", 14},
                      MalformedCase{"load_short", 15, "load 1 16 0 0 0", 0},
                      MalformedCase{"load_value_too_big", 16,
                                    "load 2 33 0 0 0 63 63 63 0 0 0 63 63 63 63 0 256", 0},
                      MalformedCase{"lpt_signed", 18, "lpt 3 51 -1", 0},
                      MalformedCase{"frame_going_back", 19, "key 2 0", 0},
                      MalformedCase{"serial_two_bytes", 21, "serial 3 100 101", 0},
                      MalformedCase{"device_without_state", 22, "device 3 gone COM1", 0},
                      MalformedCase{"unknown_event", 23, "flip 4 66", 0},
                      MalformedCase{"halt_without_why", 23, "halt 4", 0},
                      MalformedCase{"empty_line", 24, "", 0},
                      MalformedCase{"trailing_blank", 25, "key 4 27 ", 0},
                      MalformedCase{"a_line_after_the_end", 26, "end 4 0", 27}),
    [](const ::testing::TestParamInfo<MalformedCase> &info) { return info.param.name; });

// The same session in version 2: its serial byte at its read within the frame, a paced line,
// the picture after the draw.
std::string version2() {
    std::string text = fixture;
    auto swap = [&text](const std::string &from, const std::string &to) {
        text.replace(text.find(from), from.size(), to);
    };
    swap("patrev-record 1\n", "patrev-record 2\n");
    swap("serial 3 100\n", "serial 3 7 100\n");
    swap("load 2 33", "paced 1 59.940\nload 2 33");
    swap("lpt 3 51 0\n", "picture 3 0123456789ABCDEF\nlpt 3 51 0\n");
    return text;
}

TEST(RecordFormat, Version2CarriesTheReadPointThePictureAndThePacingRate) {
    SessionRecord record;
    std::string error;
    ASSERT_EQ(parseSessionRecord(version2(), record, error), RecordRead) << error;
    EXPECT_EQ(record.header.version, 2);
    EXPECT_TRUE(record.ended);
    EXPECT_DOUBLE_EQ(record.pacedHz, 59.94);
    std::vector<RecordEvent::Kind> kinds;
    for (const RecordEvent &event : record.events) {
        kinds.push_back(event.kind);
        if (event.kind == RecordEvent::Serial) {
            EXPECT_EQ(event.point, 7u);
            EXPECT_EQ(event.value, 100);
        } else if (event.kind == RecordEvent::Picture) {
            EXPECT_EQ(event.frame, 3u);
            EXPECT_EQ(event.hash, 0x0123456789ABCDEFull);
        }
    }
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), RecordEvent::Picture), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), RecordEvent::Paced), 1);
    // version 1's serial lines have no point: anywhere in their frame
    ASSERT_EQ(parseSessionRecord(fixture, record, error), RecordRead) << error;
    for (const RecordEvent &event : record.events) {
        EXPECT_TRUE(event.kind != RecordEvent::Serial || event.point == 0);
    }
}

struct Version2Case {
    const char *name;
    const char *line;  // put in place of the line that begins with the same keyword and frame
    const char *replacement;  // the error names its last line
};

class Version2Malformed : public ::testing::TestWithParam<Version2Case> {};

TEST_P(Version2Malformed, IsNamedByItsNumber) {
    const Version2Case &c = GetParam();
    std::string text = version2();
    const size_t at = text.find(c.line);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string(c.line).size(), c.replacement);
    uint32_t line = 1;
    const std::string replacement = c.replacement;
    const size_t last = at + replacement.substr(0, replacement.size() - 1).rfind('\n') + 1;
    for (size_t i = 0; i < (replacement.find('\n') < replacement.size() - 1 ? last : at); ++i) {
        line += text[i] == '\n' ? 1 : 0;
    }
    SessionRecord record;
    std::string error;
    EXPECT_EQ(parseSessionRecord(text, record, error), RecordMalformed) << c.name;
    EXPECT_EQ(error.rfind("line " + std::to_string(line) + ": ", 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Version2Malformed,
    ::testing::Values(
        Version2Case{"serial_without_point", "serial 3 7 100", "serial 3 100"},
        Version2Case{"serial_point_zero", "serial 3 7 100", "serial 3 0 100"},
        Version2Case{"picture_short_hash", "picture 3 0123456789ABCDEF", "picture 3 1234"},
        Version2Case{"picture_not_hex", "picture 3 0123456789ABCDEF", "picture 3 0123456789ABCDEG"},
        Version2Case{"paced_nan", "paced 1 59.940", "paced 1 nan"},
        Version2Case{"paced_infinite", "paced 1 59.940", "paced 1 inf"},
        Version2Case{"paced_too_slow", "paced 1 59.940", "paced 1 0.5"},
        Version2Case{"refresh_nan", "refresh 100.000", "refresh nan"},
        Version2Case{"refresh_infinite", "refresh 100.000", "refresh -inf"},
        Version2Case{"refresh_tiny", "refresh 100.000", "refresh 1e-300"},
        Version2Case{"com_registers_wrap", "com 03F8 0000 0000 0000", "com FFFF 0000 0000 0000"},
        Version2Case{"com_last_register_wraps", "com 03F8 0000 0000 0000",
                     "com 03F8 FFF9 0000 0000"},
        Version2Case{"a_partial_line_after_the_end", "end 4 0\n", "end 4 0\nkey 4"},
        Version2Case{"a_line_after_the_end", "end 4 0\n", "end 4 0\nkey 4 1\n"}),
    [](const ::testing::TestParamInfo<Version2Case> &info) { return info.param.name; });

TEST(RecordFormat, Version1HasNoPictureOrPacedLines) {
    for (const char *line : {"picture 4 0123456789ABCDEF", "paced 4 60.000"}) {
        std::string text = fixture;
        text.insert(text.find("lpt 4 67 0\n"), std::string(line) + "\n");
        SessionRecord record;
        std::string error;
        EXPECT_EQ(parseSessionRecord(text, record, error), RecordMalformed) << line;
    }
}

TEST(RecordFormat, CrLfLineEndsReadAsLineFeeds) {
    std::string text;
    for (char c : version2()) {
        text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    SessionRecord plain;
    SessionRecord crlf;
    std::string error;
    ASSERT_EQ(parseSessionRecord(version2(), plain, error), RecordRead) << error;
    ASSERT_EQ(parseSessionRecord(text, crlf, error), RecordRead) << error;
    EXPECT_TRUE(crlf.ended);
    EXPECT_EQ(crlf.header.arguments, plain.header.arguments);
    ASSERT_EQ(crlf.events.size(), plain.events.size());
    EXPECT_EQ(crlf.events.back().text, plain.events.back().text);
}

std::string scratchFile(const std::string &name) {
    return "/tmp/record_format_" + std::to_string(getpid()) + "_" + name;
}

// Files a user may hand over for a record: each refused with what it is, or read.
TEST(RecordFormat, DamagedAndCompressedFilesSayWhatTheyAre) {
    SessionRecord record;
    std::string error;
    const std::string dir = scratchFile("dir");
    mkdir(dir.c_str(), 0700);
    EXPECT_EQ(readSessionRecord(dir, record, error), RecordUnreadable);
    EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
    rmdir(dir.c_str());

    const std::string empty = scratchFile("empty");
    std::ofstream(empty).close();
    EXPECT_EQ(readSessionRecord(empty, record, error), RecordUnreadable);
    EXPECT_NE(error.find("empty"), std::string::npos) << error;
    unlink(empty.c_str());

    const std::string xz = scratchFile("xz");
    const char xzStart[] = {'\xFD', '7', 'z', 'X', 'Z', '\0', '\0', '\x04', '\n'};
    std::ofstream(xz, std::ios::binary) << std::string(xzStart, sizeof xzStart);
    EXPECT_EQ(readSessionRecord(xz, record, error), RecordUnreadable);
    EXPECT_NE(error.find("compressed with xz"), std::string::npos) << error;
    EXPECT_NE(error.find("xz -dc"), std::string::npos) << error;
    unlink(xz.c_str());

    // gzip, as the docs advise sending records: read as it is, through zlib
    const std::string gz = scratchFile("gz");
    gzFile out = gzopen(gz.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const std::string text = version2();
    gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
    gzclose(out);
    ASSERT_EQ(readSessionRecord(gz, record, error), RecordRead) << error;
    EXPECT_TRUE(record.ended);
    EXPECT_EQ(record.header.version, 2);
    EXPECT_EQ(record.events.size(), 14u);
    // the summary alone, as a replay checks a file before it starts
    ASSERT_EQ(readSessionRecord(gz, record, error, false), RecordRead) << error;
    EXPECT_TRUE(record.events.empty());
    EXPECT_EQ(record.eventLines, 13u);  // report lines aside
    EXPECT_EQ(record.lastFrame, 4u);
    unlink(gz.c_str());

    EXPECT_EQ(parseSessionRecord("", record, error), RecordUnreadable);
    EXPECT_NE(error.find("empty"), std::string::npos) << error;
}

// The hash covers the visible bytes of each row and nothing else; a change anywhere in them,
// even two bytes that swap, changes it.
TEST(PictureHash, FollowsEveryVisibleByteAndNoPadding) {
    const uint32_t width = 13;  // no whole number of words: rows run into each other
    const uint32_t stride = 16;
    const uint32_t height = 5;
    std::vector<uint8_t> memory(stride * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            memory[y * stride + x] = static_cast<uint8_t>(x + y);
        }
    }
    const uint64_t base = pictureHash(memory.data(), stride, width, height);
    std::vector<uint8_t> packed;
    for (uint32_t y = 0; y < height; ++y) {
        packed.insert(packed.end(), memory.begin() + y * stride,
                      memory.begin() + y * stride + width);
    }
    EXPECT_EQ(pictureHash(packed.data(), width, width, height), base);
    std::vector<uint8_t> padded = memory;
    padded[stride - 1] = 0xAA;
    EXPECT_EQ(pictureHash(padded.data(), stride, width, height), base);
    for (size_t at : {size_t(0), size_t(7), size_t(8), size_t(stride * 4 + 12)}) {
        std::vector<uint8_t> changed = memory;
        changed[at] ^= 1;
        EXPECT_NE(pictureHash(changed.data(), stride, width, height), base) << at;
    }
    std::vector<uint8_t> swapped = memory;
    std::swap(swapped[1], swapped[2]);
    EXPECT_NE(pictureHash(swapped.data(), stride, width, height), base);
    // the whole-word path and the byte path agree
    std::vector<uint8_t> wide(64 * 3);
    for (size_t i = 0; i < wide.size(); ++i) {
        wide[i] = static_cast<uint8_t>(i * 31);
    }
    std::vector<uint8_t> split(wide.size() * 2, 0);
    for (uint32_t y = 0; y < 3; ++y) {
        std::copy(wide.begin() + y * 64, wide.begin() + y * 64 + 64, split.begin() + y * 128);
    }
    EXPECT_EQ(pictureHash(wide.data(), 64, 64, 3), pictureHash(split.data(), 128, 64, 3));
    EXPECT_EQ(pictureHash(wide.data(), 64, 64, 3), pictureHash(wide.data(), 192, 192, 1));
}

TEST(RecordFormat, ANewerVersionIsRefusedAsSuch) {
    SessionRecord record;
    std::string error;
    EXPECT_EQ(parseSessionRecord(withLine(1, "patrev-record 4"), record, error),
              RecordNewerVersion);
    EXPECT_NE(error.find("version 4"), std::string::npos) << error;
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

TEST(RecordFormat, AFileCutAnywhereReadsUpToItsLastCompleteLine) {
    const std::string whole = fixture;
    const size_t headerEnd = whole.find("header-end\n") + std::string("header-end\n").size();
    // from byte 1: an empty file is no record cut off but nothing at all
    for (size_t cut = 1; cut < whole.size(); ++cut) {
        SessionRecord record;
        std::string error;
        const std::string part = whole.substr(0, cut);
        ASSERT_EQ(parseSessionRecord(part, record, error), RecordRead)
            << "cut at byte " << cut << ": " << error;
        uint32_t feeds = 0;
        for (char c : part) {
            feeds += c == '\n' ? 1 : 0;
        }
        EXPECT_EQ(record.lastCompleteLine, feeds) << "cut at byte " << cut;
        EXPECT_EQ(record.partialLine, cut > 0 && part.back() != '\n') << "cut at byte " << cut;
        EXPECT_EQ(record.cutInHeader, cut < headerEnd) << "cut at byte " << cut;
        EXPECT_FALSE(record.ended) << "cut at byte " << cut;
    }
}

}  // namespace
