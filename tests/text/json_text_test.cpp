// The JSON text of the run report and the planner, read back by an independent parser: valid
// for any bytes, every text had back byte for byte, no text cut however long.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/text/json_text.h"
#include "platform/text/text_format.h"
#include "tests/support/json_bytes.h"

namespace {

struct StringCase {
    const char *name;
    std::string bytes;
    std::string readable;  // the string a JSON reader shows
};

void PrintTo(const StringCase &c, std::ostream *out) {
    *out << c.name;
}

class JsonStrings : public ::testing::TestWithParam<StringCase> {};

// A text that is not UTF-8 is an object; every other one a plain string with its bytes as
// they were, backslashes included.
TEST_P(JsonStrings, AreValidJsonAndGiveTheirBytesBack) {
    const StringCase &c = GetParam();
    const std::string text = jsonString(c.bytes);
    nlohmann::json value;
    ASSERT_NO_THROW(value = nlohmann::json::parse(text)) << text;
    const bool utf8 = c.readable == c.bytes;
    ASSERT_EQ(value.is_string(), utf8) << text;
    EXPECT_EQ(utf8 ? value.get<std::string>() : value["text"].get<std::string>(), c.readable);
    EXPECT_EQ(jsonBytes(value), c.bytes) << text;
}

const std::string Fffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Bytes, JsonStrings,
    ::testing::Values(
        StringCase{"Plain", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        StringCase{"QuoteAndControls", "a\"b\tc\nd\x01", "a\"b\tc\nd\x01"},
        StringCase{"WindowsPath", "C:\\lab\\run1\\session.rec", "C:\\lab\\run1\\session.rec"},
        StringCase{"UncPathAndEscapeLookalike", "\\\\srv\\x41\\u0041", "\\\\srv\\x41\\u0041"},
        StringCase{"Utf8Kept",
                   "/media/M\xC3\xBCller/\xCE\xA8\xCF\x85\xCF\x87\xCE\xAE/\xF0\x9F\x98\x80",
                   "/media/M\xC3\xBCller/\xCE\xA8\xCF\x85\xCF\x87\xCE\xAE/\xF0\x9F\x98\x80"},
        StringCase{"Latin1Byte", "C:\\M\xFCller", "C:\\M" + Fffd + "ller"},
        StringCase{"LoneContinuation", "\x80x", Fffd + "x"},
        StringCase{"OverlongSlash", "\xC0\xAF", Fffd + Fffd},
        StringCase{"Surrogate", "\xED\xA0\x80", Fffd + Fffd + Fffd},
        StringCase{"AboveUnicode", "\xF4\x90\x80\x80", Fffd + Fffd + Fffd + Fffd},
        StringCase{"CutSequence", "ab\xE2\x82", "ab" + Fffd + Fffd},
        StringCase{"NulAndDelete", std::string("a\0\x7F", 3), std::string("a\0\x7F", 3)}),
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
    EXPECT_EQ(jsonBytes(value["e"][2]), "\xFF");
    EXPECT_FALSE(value["f"].get<bool>());
}

TEST(TextFormat, NeverCutsALongText) {
    const std::string path = "/" + std::string(5000, 'p');
    const std::string text = textFormat("trigger %s (%s): %d written", path.c_str(), "file", 7);
    EXPECT_EQ(text, "trigger " + path + " (file): 7 written");
    EXPECT_EQ(textFormat("%s", ""), "");
}

}  // namespace
