// The console reader: number forms and bases, 32-bit wrap, what stays unread, the failed flag,
// characters, and the end of input.
#include <gtest/gtest.h>

#include "crtfxcfg/menu.h"
#include "platform/console.h"
#include "platform/sim/sim.h"

namespace {

void startReading(const std::string &input) {
    simReset(SimConfig{});
    simSetConsoleInput(input);
    resetConsoleInput();
}

// What the reader has not taken yet: its lookahead, then the console's rest.
std::string unread() {
    std::string rest;
    if (consoleInput.haveNext) {
        if (consoleInput.next < 0) {
            return rest;
        }
        rest += static_cast<char>(consoleInput.next);
    }
    for (int16_t c = consoleReadChar(); c >= 0; c = consoleReadChar()) {
        rest += static_cast<char>(c);
    }
    return rest;
}

struct NumberCase {
    const char *input;
    bool ok;
    uint32_t value;  // meaningful when ok
    const char *rest;
};

void PrintTo(const NumberCase &c, std::ostream *out) {
    *out << testing::PrintToString(std::string(c.input));
}

class ReadNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumber, ValueAndWhatStaysUnread) {
    const NumberCase &c = GetParam();
    startReading(c.input);
    uint32_t target = 0xDEADBEEF;
    EXPECT_EQ(readNumber(target), c.ok);
    EXPECT_EQ(target, c.ok ? c.value : 0xDEADBEEF) << "a failed read keeps the target";
    EXPECT_EQ(consoleInput.failed, !c.ok);
    EXPECT_EQ(unread(), c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ReadNumber,
    testing::Values(
        NumberCase{"42", true, 42, ""}, NumberCase{" \t\n\v\f\r42\n", true, 42, "\n"},
        NumberCase{"+7 ", true, 7, " "}, NumberCase{"-1", true, 0xFFFFFFFF, ""},
        NumberCase{"12abc", true, 12, "abc"}, NumberCase{"3 640", true, 3, " 640"},
        NumberCase{"010", true, 8, ""}, NumberCase{"0777", true, 511, ""},
        NumberCase{"0789", true, 7, "89"}, NumberCase{"08", true, 0, "8"},
        NumberCase{"0", true, 0, ""}, NumberCase{"0 5", true, 0, " 5"},
        NumberCase{"0x10", true, 16, ""}, NumberCase{"0X1f", true, 31, ""},
        NumberCase{"0xAbCg", true, 0xABC, "g"}, NumberCase{"-0x10", true, 0xFFFFFFF0, ""},
        NumberCase{"-010", true, 0xFFFFFFF8, ""}, NumberCase{"4294967295", true, 4294967295u, ""},
        NumberCase{"4294967297", true, 1, ""}, NumberCase{"0x123456789", true, 0x23456789, ""},
        NumberCase{"-2147483648", true, 0x80000000, ""}, NumberCase{"abc", false, 0, "abc"},
        NumberCase{"  x1", false, 0, "x1"}, NumberCase{"-x", false, 0, "x"},
        NumberCase{"+-1", false, 0, "-1"}, NumberCase{"0xg", false, 0, "g"},
        NumberCase{"0x", false, 0, ""}, NumberCase{"- 1", false, 0, " 1"}));

struct NarrowCase {
    const char *input;
    uint16_t unsigned16;
    int16_t signed16;
};

void PrintTo(const NarrowCase &c, std::ostream *out) {
    *out << c.input;
}

class ReadNarrow : public testing::TestWithParam<NarrowCase> {};

TEST_P(ReadNarrow, Low16Bits) {
    const NarrowCase &c = GetParam();
    startReading(std::string(c.input) + " " + c.input);
    uint16_t u = 0;
    int16_t s = 0;
    ASSERT_TRUE(readNumber(u));
    ASSERT_TRUE(readNumber(s));
    EXPECT_EQ(u, c.unsigned16);
    EXPECT_EQ(s, c.signed16);
}

INSTANTIATE_TEST_SUITE_P(Widths, ReadNarrow,
                         testing::Values(NarrowCase{"-1", 65535, -1}, NarrowCase{"65537", 1, 1},
                                         NarrowCase{"32768", 32768, -32768},
                                         NarrowCase{"0x12345", 0x2345, 0x2345},
                                         NarrowCase{"255", 255, 255}));

TEST(ReadNumberSigned32, TakesAll32Bits) {
    startReading("-2147483648 4294967295");
    int32_t value = 0;
    ASSERT_TRUE(readNumber(value));
    EXPECT_EQ(value, INT32_MIN);
    ASSERT_TRUE(readNumber(value));
    EXPECT_EQ(value, -1);
}

TEST(FailedFlag, EveryReadFailsAtOnceUntilCleared) {
    startReading("x 5 y");
    uint32_t number = 1;
    char c = '?';
    EXPECT_FALSE(readNumber(number));
    EXPECT_FALSE(readNumber(number)) << "fails although nothing changed";
    EXPECT_FALSE(readChar(c));
    EXPECT_EQ(c, '?');
    EXPECT_EQ(unread(), "x 5 y") << "nothing taken while the flag is set";
}

TEST(FailedFlag, ClearFailureAndDiscardCharGoOn) {
    startReading("x 5 y");
    uint32_t number = 1;
    char c = '?';
    EXPECT_FALSE(readNumber(number));
    clearFailure();
    EXPECT_FALSE(readNumber(number)) << "the x is still there";
    clearFailure();
    discardChar();  // the x
    ASSERT_TRUE(readNumber(number));
    EXPECT_EQ(number, 5u);
    ASSERT_TRUE(readChar(c));
    EXPECT_EQ(c, 'y');
}

TEST(DiscardChar, TakesOneCharacterWhiteSpaceIncluded) {
    startReading("\n\n7");
    discardChar();
    EXPECT_EQ(unread(), "\n7");
}

TEST(DiscardChar, AtTheEndDoesNothing) {
    startReading("");
    discardChar();
    discardChar();
    EXPECT_EQ(unread(), "");
}

TEST(ReadChar, SkipsWhiteSpaceAndTakesOneCharacter) {
    startReading(" \t\r\n\v\fyes");
    char c = 0;
    ASSERT_TRUE(readChar(c));
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(unread(), "es");
}

TEST(ReadChar, TakesADigitAsACharacter) {
    startReading("0\n");
    char c = 0;
    ASSERT_TRUE(readChar(c));
    EXPECT_EQ(c, '0');
}

// The end of input ends the run at once: the dialogue would otherwise wait or loop for ever.
struct EndCase {
    const char *name;
    const char *input;
    bool readsNumber;
};

void PrintTo(const EndCase &c, std::ostream *out) {
    *out << c.name;
}

class EndOfInput : public testing::TestWithParam<EndCase> {};

TEST_P(EndOfInput, EndsTheRunWithStatus3) {
    const EndCase &c = GetParam();
    startReading(c.input);
    uint32_t number = 0;
    char character = 0;
    try {
        if (c.readsNumber) {
            readNumber(number);
        } else {
            readChar(character);
        }
        FAIL() << "the read returned";
    } catch (const SimExit &exit) {
        EXPECT_EQ(exit.status, 3);
    }
    EXPECT_EQ(simConsoleOutput(), "\nEnd of input!\n");
}

INSTANTIATE_TEST_SUITE_P(Reads, EndOfInput,
                         testing::Values(EndCase{"NumberOnNothing", "", true},
                                         EndCase{"NumberOnWhiteSpace", " \n\t", true},
                                         EndCase{"CharacterOnNothing", "", false},
                                         EndCase{"CharacterOnWhiteSpace", "\n\n", false}),
                         [](const testing::TestParamInfo<EndCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(EndOfInput, ANumberAtTheVeryEndIsComplete) {
    startReading("12");
    uint32_t number = 0;
    ASSERT_TRUE(readNumber(number));
    EXPECT_EQ(number, 12u);
}

TEST(EndOfInput, ASignAtTheEndIsAFailedReadNotTheEnd) {
    startReading("-");
    uint32_t number = 4;
    EXPECT_FALSE(readNumber(number));
    EXPECT_EQ(number, 4u);
    EXPECT_EQ(simConsoleOutput(), "");
}

}  // namespace
