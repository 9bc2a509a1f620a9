// The JSON text of the run report and the planner, read back by an independent parser: valid
// for any bytes, the bytes had back by the documented escape, no text cut however long.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/text/json_text.h"
#include "platform/text/text_format.h"
#include "tests/support/escaped_text.h"

namespace {

struct StringCase {
    const char *name;
    std::string bytes;
    std::string decoded;  // what a JSON reader gets
};

void PrintTo(const StringCase &c, std::ostream *out) {
    *out << c.name;
}

class JsonStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonStrings, AreValidJsonAndGiveTheirBytesBack) {
    const StringCase &c = GetParam();
    const std::string text = jsonString(c.bytes);
    nlohmann::json value;
    ASSERT_NO_THROW(value = nlohmann::json::parse(text)) << text;
    ASSERT_TRUE(value.is_string());
    EXPECT_EQ(value.get<std::string>(), c.decoded) << text;
    EXPECT_EQ(unescapeBytes(value.get<std::string>()), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, JsonStrings,
    ::testing::Values(StringCase{"Plain", "/dev/ttyUSB0", "/dev/ttyUSB0"},
                      StringCase{"QuoteAndControls", "a\"b\tc\nd\x01", "a\"b\tc\nd\x01"},
                      StringCase{"Backslash", "C:\\x41", "C:\\\\x41"},
                      StringCase{"Utf8Kept", "/media/M\xC3\xBCller/\xE2\x82\xAC/\xF0\x9F\x98\x80",
                                 "/media/M\xC3\xBCller/\xE2\x82\xAC/\xF0\x9F\x98\x80"},
                      StringCase{"Latin1Byte", "/tmp/caf\xE9", "/tmp/caf\\xE9"},
                      StringCase{"LoneContinuation", "\x80x", "\\x80x"},
                      StringCase{"OverlongSlash", "\xC0\xAF", "\\xC0\\xAF"},
                      StringCase{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
                      StringCase{"AboveUnicode", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
                      StringCase{"CutSequence", "ab\xE2\x82", "ab\\xE2\\x82"},
                      StringCase{"Delete", "\x7F", "\x7F"}),
    [](const ::testing::TestParamInfo<StringCase> &info) { return info.param.name; });

TEST(JsonText, NumbersThatAreNotFiniteAreNullAndArraysParse) {
    const std::string document =
        "{\"a\": " + jsonNumber(0.0 / 0.0) + ", \"b\": " + jsonFixed(1.0 / 0.0, 3) +
        ", \"c\": " + jsonFixed(59.94, 4) + ", \"d\": " + jsonNumber(1e-7) +
        ", \"e\": " + jsonStrings({"-period", "3", "\xFF"}) + ", \"f\": " + jsonBool(false) + "}";
    nlohmann::json value;
    ASSERT_NO_THROW(value = nlohmann::json::parse(document)) << document;
    EXPECT_TRUE(value["a"].is_null());
    EXPECT_TRUE(value["b"].is_null());
    EXPECT_DOUBLE_EQ(value["c"].get<double>(), 59.94);
    EXPECT_DOUBLE_EQ(value["d"].get<double>(), 1e-7);
    EXPECT_EQ(value["e"].size(), 3u);
    EXPECT_EQ(value["e"][2], "\\xFF");
    EXPECT_FALSE(value["f"].get<bool>());
}

TEST(TextFormat, NeverCutsALongText) {
    const std::string path = "/" + std::string(5000, 'p');
    const std::string text = textFormat("trigger %s (%s): %d written", path.c_str(), "file", 7);
    EXPECT_EQ(text, "trigger " + path + " (file): 7 written");
    EXPECT_EQ(textFormat("%s", ""), "");
}

}  // namespace
