// The command line of patrev: option matching, value reading, the value checks and the usage
// text, run through the simulated console and exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patrev/settings.h"
#include "platform/sim/sim.h"
#include "tests/support/patrev_texts.h"

namespace {

const char *const UsageText = PatrevUsageText;

const std::string Usage = UsageText;
const std::string SizeError = "Error: Wrong value assigned to pattern size !\n\n" + Usage;
const std::string PeriodError = "Error: Wrong value assigned to period !\n\n" + Usage;
const std::string OnsetError = "Error: Wrong value assigned to onsetwidth !\n\n" + Usage;

PatternSetup parsed;

int parseOnly(int argc, char **argv) {
    setDefaults(parsed);
    parseCommandLine(static_cast<int16_t>(argc), argv, parsed);
    return 0;
}

struct RunResult {
    int status;
    std::string output;
};

// Runs the command line "patrev <arguments>"; only the output of this run is returned.
RunResult runCommandLine(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv{"patrev"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const size_t before = simConsoleOutput().size();
    const int status = simRunProgram(parseOnly, argv);
    return {status, simConsoleOutput().substr(before)};
}

PatternSetup defaults() {
    PatternSetup setup;
    setDefaults(setup);
    return setup;
}

PatternSetup with(int16_t PatternSetup::*field, int16_t value) {
    PatternSetup setup = defaults();
    setup.*field = value;
    return setup;
}

void expectSameRecord(const PatternSetup &expected, const PatternSetup &actual) {
    EXPECT_EQ(expected.width, actual.width);
    EXPECT_EQ(expected.height, actual.height);
    EXPECT_EQ(expected.pattern, actual.pattern);
    EXPECT_EQ(expected.size, actual.size);
    EXPECT_EQ(expected.mode, actual.mode);
    EXPECT_EQ(expected.fixsize, actual.fixsize);
    EXPECT_EQ(expected.fixcolor, actual.fixcolor);
    EXPECT_EQ(expected.period, actual.period);
    EXPECT_EQ(expected.onsetwidth, actual.onsetwidth);
    EXPECT_EQ(expected.redraw, actual.redraw);
}

TEST(Defaults, AreTheDocumentedStartValues) {
    const PatternSetup setup = defaults();
    EXPECT_EQ(setup.width, 1024);
    EXPECT_EQ(setup.height, 768);
    EXPECT_EQ(setup.pattern, 1);
    EXPECT_EQ(setup.size, 45);
    EXPECT_EQ(setup.mode, 0);
    EXPECT_EQ(setup.fixsize, 0);
    EXPECT_EQ(setup.fixcolor, 4);
    EXPECT_EQ(setup.period, 100);
    EXPECT_EQ(setup.onsetwidth, 4);
    EXPECT_EQ(setup.redraw, RedrawFull);
}

struct AcceptedCase {
    const char *why;
    std::vector<std::string> arguments;
    PatternSetup expected;
};

PatternSetup sized(int16_t width, int16_t height) {
    PatternSetup setup = defaults();
    setup.width = width;
    setup.height = height;
    return setup;
}

PatternSetup onsetOffset(int16_t mode, int16_t period, int16_t onsetwidth) {
    PatternSetup setup = defaults();
    setup.mode = mode;
    setup.period = period;
    setup.onsetwidth = onsetwidth;
    return setup;
}

TEST(CommandLine, AcceptedArgumentsSetTheRecord) {
    const AcceptedCase cases[] = {
        {"no arguments", {}, defaults()},
        {"shortest forms", {"-wid", "800", "-hei", "600"}, sized(800, 600)},
        {"full forms", {"-width", "640", "-height", "480"}, sized(640, 480)},
        {"width alone keeps the height", {"-width", "800"}, sized(800, 768)},
        {"a prefix between shortest and full", {"-widt", "1280"}, sized(1280, 768)},
        {"-pa is long enough for -pattern", {"-pa", "3"}, with(&PatternSetup::pattern, 3)},
        {"pattern is not checked here", {"-pattern", "9"}, with(&PatternSetup::pattern, 9)},
        {"-mod", {"-mod", "2"}, with(&PatternSetup::mode, 2)},
        {"-siz", {"-siz", "20"}, with(&PatternSetup::size, 20)},
        {"-per", {"-per", "50"}, with(&PatternSetup::period, 50)},
        {"-onse", {"-onse", "7"}, with(&PatternSetup::onsetwidth, 7)},
        {"trailing text ignored", {"-size", "45abc"}, with(&PatternSetup::size, 45)},
        {"hexadecimal", {"-size", "0x20"}, with(&PatternSetup::size, 32)},
        {"hexadecimal, capital X", {"-size", "0X1f"}, with(&PatternSetup::size, 31)},
        {"octal", {"-size", "010"}, with(&PatternSetup::size, 8)},
        {"leading blanks and plus", {"-size", " +7"}, with(&PatternSetup::size, 7)},
        {"largest size", {"-size", "250"}, with(&PatternSetup::size, 250)},
        {"smallest size", {"-size", "1"}, with(&PatternSetup::size, 1)},
        {"largest period", {"-period", "250"}, with(&PatternSetup::period, 250)},
        {"the later of two values", {"-size", "30", "-size", "60"}, with(&PatternSetup::size, 60)},
        {"a value may begin with a dash", {"-width", "-800"}, sized(-800, 768)},
        {"onset width exactly half the period",
         {"-mode", "1", "-period", "7", "-onsetwidth", "3"},
         onsetOffset(1, 7, 3)},
        {"onset width 1 in mode 1",
         {"-mode", "1", "-period", "2", "-onsetwidth", "1"},
         onsetOffset(1, 2, 1)},
        {"onset width unchecked in mode 2",
         {"-mode", "2", "-onsetwidth", "0"},
         onsetOffset(2, 100, 0)},
        {"onset width unchecked in mode 0", {"-onsetwidth", "-5"}, onsetOffset(0, 100, -5)},
        {"largest 16-bit value", {"-width", "32767"}, sized(32767, 768)},
        {"smallest 16-bit value", {"-width", "-32768"}, sized(-32768, 768)},
        {"smallest 16-bit value in hexadecimal", {"-width", "-0x8000"}, sized(-32768, 768)},
        {"leading zeros do not count as overflow",
         {"-width", "00000000000000000017"},
         sized(15, 768)},
    };
    for (const AcceptedCase &c : cases) {
        SCOPED_TRACE(c.why);
        const RunResult run = runCommandLine(c.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "");
        expectSameRecord(c.expected, parsed);
    }
}

struct RefusedCase {
    const char *why;
    std::vector<std::string> arguments;
    const std::string &output;
};

TEST(CommandLine, RefusedArgumentsPrintTheirMessageAndEndWithStatus1) {
    const RefusedCase cases[] = {
        {"-wi is too short", {"-wi", "800"}, Usage},
        {"case matters", {"-WIDTH", "800"}, Usage},
        {"longer than the option", {"-widths", "800"}, Usage},
        {"-p is too short", {"-p", "3"}, Usage},
        {"-ons is too short for -onsetwidth", {"-ons", "3"}, Usage},
        {"-si is too short", {"-si", "3"}, Usage},
        {"unknown option", {"-x"}, Usage},
        {"value missing", {"-size"}, Usage},
        {"value missing after others", {"-width", "800", "-height"}, Usage},
        {"no digit", {"-size", "abc"}, Usage},
        {"a value that looks like an option has no digit", {"-width", "-height"}, Usage},
        {"empty value", {"-size", ""}, Usage},
        {"sign alone", {"-size", "-"}, Usage},
        {"blank between sign and digits", {"-size", "- 7"}, Usage},
        {"positional argument", {"-mode", "1", "foo"}, Usage},
        {"positional argument first", {"foo"}, Usage},
        {"lone dash", {"-"}, Usage},
        {"lone dash after options", {"-size", "40", "-"}, Usage},
        {"help", {"-help"}, Usage},
        {"help, shortest form", {"-hel"}, Usage},
        {"help among valid options", {"-size", "40", "-help", "-width", "800"}, Usage},
        {"line errors come before the value checks", {"-size", "0", "foo"}, Usage},
        {"08 reads as 0", {"-size", "08"}, SizeError},
        {"size 0", {"-size", "0"}, SizeError},
        {"size 251", {"-size", "251"}, SizeError},
        {"negative size", {"-size", "-5"}, SizeError},
        {"0x without hex digits reads as 0", {"-size", "0x"}, SizeError},
        {"period 0", {"-period", "0"}, PeriodError},
        {"period 251", {"-period", "251"}, PeriodError},
        {"size is checked before period", {"-period", "0", "-size", "0"}, SizeError},
        {"half of period 1 is 0", {"-mode", "1", "-period", "1"}, OnsetError},
        {"onset width above half the period",
         {"-mode", "1", "-period", "7", "-onsetwidth", "4"},
         OnsetError},
        {"onset width 0 in mode 1", {"-mode", "1", "-onsetwidth", "0"}, OnsetError},
        {"period is checked before onset width", {"-mode", "1", "-period", "300"}, PeriodError},
        {"beyond 16 bits", {"-width", "66560"}, Usage},
        {"just above the largest", {"-width", "32768"}, Usage},
        {"just below the smallest", {"-width", "-32769"}, Usage},
        {"hexadecimal beyond 16 bits", {"-width", "0x8000"}, Usage},
        {"a long run of digits", {"-width", "99999999999999999999999"}, Usage},
        {"a 16-bit wrap back into range is still refused", {"-size", "65581"}, Usage},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.why);
        const RunResult run = runCommandLine(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, c.output);
    }
}

TEST(PrintUsage, PrintsTheSixteenLinesAndEndsWithStatus1) {
    const size_t before = simConsoleOutput().size();
    int status = -1;
    try {
        printUsage();
    } catch (const SimExit &exit) {
        status = exit.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(simConsoleOutput().substr(before), Usage);
}

struct MatchCase {
    const char *argument;
    const char *option;
    int16_t minimumLength;
    int16_t matches;
};

TEST(MatchOption, AcceptsLongEnoughPrefixesOnlyAndAdvancesTheIndexOnAMatch) {
    const MatchCase cases[] = {
        {"-width", "-width", 4, 1}, {"-widt", "-width", 4, 1},   {"-wid", "-width", 4, 1},
        {"-wi", "-width", 4, 0},    {"-widths", "-width", 4, 0}, {"-WIDTH", "-width", 4, 0},
        {"-wide", "-width", 4, 0},  {"-pa", "-pattern", 3, 1},   {"-p", "-pattern", 3, 0},
        {"-", "-width", 1, 1},      {"x", "-width", 1, 0},
    };
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(std::string(c.argument) + " against " + c.option);
        int16_t index = 5;
        EXPECT_EQ(matchOption(c.argument, c.option, c.minimumLength, index), c.matches);
        EXPECT_EQ(index, c.matches == 1 ? 6 : 5);
    }
}

}  // namespace
