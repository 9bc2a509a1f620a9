// The record's text format as a reader meets it: whole records, malformed lines named by their
// number, newer versions refused, files cut off anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(RecordFormat, ANewerVersionIsRefusedAsSuch) {
    SessionRecord record;
    std::string error;
    EXPECT_EQ(parseSessionRecord(withLine(1, "patrev-record 3"), record, error),
              RecordNewerVersion);
    EXPECT_NE(error.find("version 3"), std::string::npos) << error;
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
