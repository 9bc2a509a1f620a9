// Whole dialogues against a fixture file: the exact bytes printed and the exact bytes of the
// file afterwards, both worked out from the documented texts and rules.
#include <gtest/gtest.h>

#include <functional>

#include "tests/crtfxcfg/dialogue_fixture.h"

namespace {

using Fixture = CrtfxFixture;
using Record = CrtfxFixtureRecord;

// Slot 10 (answer 1, 640x480) carries most editor cases: 800 x 525, 25175000 Hz, 5994.
const uint16_t Slot640x480 = 10;

std::string opened(const Fixture &f, uint16_t slot) {
    return "\n" + recordDisplay(f.records[slot]) + "\n";
}
const std::string Left = "\n";  // printed after the editor has written its record

std::string prompt(int field) {
    return FieldPrompts[field];
}
std::string about(const std::string &hz) {
    return "This will result in a refresh rate of about " + hz + " Hz.";
}
std::string requires(const std::string &hz) {
    return "This requires a pixelclock of at least " + hz + " Hz, set to this value (y/n)? ";
}
std::string setTo(const std::string &hz) {
    return "\nRefresh rate set to " + hz + " Hz.";
}
std::string nowIs(const char *state) {
    return std::string("\nNow it is ") + state;
}
const std::string ChangeQuestion = "\nc=change, 0=exit: ";
const std::string Configuring = "\n\nConfiguring...";
const std::string Done = "\nDone.\n\n";

struct Dialogue {
    const char *name;
    std::function<void(Fixture &)> prepare;  // changes to the standard fixture
    std::string input;
    std::function<std::string(const Fixture &)> output;
    // Changes from the prepared fixture's records to the expected ones; nullptr: no byte changes.
    std::function<void(Fixture &)> records;
    int status;
};

void none(Fixture &) {}

void PrintTo(const Dialogue &d, std::ostream *out) {
    *out << d.name;
}

class Transcript : public testing::TestWithParam<Dialogue> {};

TEST_P(Transcript, PrintsAndWritesExactly) {
    const Dialogue &d = GetParam();
    Fixture fixture = standardCrtfxFixture();
    d.prepare(fixture);
    const std::vector<uint8_t> before = buildCrtfxFixture(fixture);
    std::vector<uint8_t> expected = before;
    if (d.records) {
        Fixture after = fixture;
        d.records(after);
        expected = buildCrtfxFixture(after);
    }
    DialogueRun run = runDialogue(before, d.input);
    EXPECT_EQ(run.output, d.output(fixture));
    EXPECT_EQ(run.status, d.status);
    EXPECT_EQ(run.file, expected);
    EXPECT_EQ(run.handlesLeftOpen, 0u);
}

std::string name(const testing::TestParamInfo<Dialogue> &info) {
    return info.param.name;
}

// --- The main menu.
INSTANTIATE_TEST_SUITE_P(
    MainMenu, Transcript,
    testing::Values(Dialogue{"LeavingAtOnceWritesNothing", none, "0\n",
                             [](const Fixture &) { return MainMenu; }, nullptr, 0},
                    Dialogue{"Answer8OpensSlot0", none, "8\n0\n0\n",
                             [](const Fixture &f) {
                                 return MainMenu + opened(f, 0) + EditorPrompt + Left + MainMenu;
                             },
                             nullptr, 0},
                    Dialogue{"Answer16OpensSlot13", none, "16\n0\n0\n",
                             [](const Fixture &f) {
                                 return MainMenu + opened(f, 13) + EditorPrompt + Left + MainMenu;
                             },
                             nullptr, 0},
                    Dialogue{"Octal010IsAnswer8", none, "010\n0\n0\n",
                             [](const Fixture &f) {
                                 return MainMenu + opened(f, 0) + EditorPrompt + Left + MainMenu;
                             },
                             nullptr, 0},
                    Dialogue{"Hex0x10IsAnswer16", none, "0x10\n0\n0\n",
                             [](const Fixture &f) {
                                 return MainMenu + opened(f, 13) + EditorPrompt + Left + MainMenu;
                             },
                             nullptr, 0},
                    Dialogue{"ZeroEightIsZeroAndEnds", none, "08\n",
                             [](const Fixture &) { return MainMenu; }, nullptr, 0},
                    Dialogue{"Answer65537IsAnswer1", none, "65537\n0\n0\n",
                             [](const Fixture &f) {
                                 return MainMenu + opened(f, Slot640x480) + EditorPrompt + Left +
                                        MainMenu;
                             },
                             nullptr, 0},
                    Dialogue{"AnswersWithoutOptionShowTheMenuAgain", none,
                             "17\n18\n-1\n21\n24\n0\n",
                             [](const Fixture &) { return repeatText(MainMenu, 6); }, nullptr, 0},
                    Dialogue{"EachWrongCharacterShowsTheMenuOnce", none, "abc\n0\n",
                             [](const Fixture &) { return repeatText(MainMenu, 4); }, nullptr, 0}),
    name);

// --- The timing editor on slot 10 (menu answer 1).
std::string editor(const Fixture &f, const std::string &steps) {
    return MainMenu + opened(f, Slot640x480) + steps + EditorPrompt + Left + MainMenu;
}

INSTANTIATE_TEST_SUITE_P(
    Editor, Transcript,
    testing::Values(
        Dialogue{"BlankAfterTheNumberIsDiscarded", none, "1\n3 640\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + prompt(3)); },
                 [](Fixture &f) { f.records[Slot640x480].HorizontalSyncEnd = 640; }, 0},
        Dialogue{"HorizontalTotal", [](Fixture &f) { f.records[Slot640x480].HorizontalTotal = 1; },
                 "1\n1\n800\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + prompt(1)); },
                 [](Fixture &f) { f.records[Slot640x480].HorizontalTotal = 800; }, 0},
        Dialogue{"MinusOneIs65535", none, "1\n2 -1\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + prompt(2)); },
                 [](Fixture &f) { f.records[Slot640x480].HorizontalSyncStart = 65535; }, 0},
        Dialogue{"HorizontalSyncEndModulo65536", none, "1\n3 66176\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + prompt(3)); },
                 [](Fixture &f) { f.records[Slot640x480].HorizontalSyncEnd = 640; }, 0},
        Dialogue{"VerticalTotalInHex", none, "1\n4 0x3E8\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + prompt(4)); },
                 [](Fixture &f) { f.records[Slot640x480].VerticalTotal = 1000; }, 0},
        Dialogue{"VerticalSyncStartInOctal", none, "1\n5 0777\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + prompt(5)); },
                 [](Fixture &f) { f.records[Slot640x480].VerticalSyncStart = 511; }, 0},
        Dialogue{"VerticalSyncEndWithPlus", none, "1\n6 +500\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + prompt(6)); },
                 [](Fixture &f) { f.records[Slot640x480].VerticalSyncEnd = 500; }, 0},
        Dialogue{"Flags300IsWrittenAs44", none, "1\n7 300\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + prompt(7)); },
                 [](Fixture &f) { f.records[Slot640x480].Flags = 44; }, 0},
        Dialogue{"Flags0x0CIs12", [](Fixture &f) { f.records[Slot640x480].Flags = 0; },
                 "1\n7 0x0C\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + prompt(7)); },
                 [](Fixture &f) { f.records[Slot640x480].Flags = 12; }, 0},
        Dialogue{"SeveralFieldsOneWrite", none, "1\n1 1000\n4 600\n7 1\n0\n0\n",
                 [](const Fixture &f) {
                     return editor(f, EditorPrompt + prompt(1) + EditorPrompt + prompt(4) +
                                          EditorPrompt + prompt(7));
                 },
                 [](Fixture &f) {
                     f.records[Slot640x480].HorizontalTotal = 1000;
                     f.records[Slot640x480].VerticalTotal = 600;
                     f.records[Slot640x480].Flags = 1;
                 },
                 0},
        Dialogue{"OtherNumbersDoNothing", none, "1\n10\n-3\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + EditorPrompt); }, nullptr,
                 0},
        Dialogue{"EachWrongCharacterShowsThePromptOnce", none, "1\nqq\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + EditorPrompt); }, nullptr,
                 0},
        Dialogue{"FailedFieldReadKeepsTheFieldAndDiscardsItsCharacters", none, "1\n1 abc\n0\n0\n",
                 [](const Fixture &f) {
                     return editor(f, EditorPrompt + prompt(1) + repeatText(EditorPrompt, 3));
                 },
                 nullptr, 0}),
    name);

// --- The two derivations; slot 10 holds 800 x 525 and 25175000 Hz.
INSTANTIATE_TEST_SUITE_P(
    Derivations, Transcript,
    testing::Values(
        Dialogue{"PixelClockGivesWholeHertz", none, "1\n8 25175000\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + prompt(8) + about("59")); },
                 [](Fixture &f) {
                     f.records[Slot640x480].PixelClock = 25175000;
                     f.records[Slot640x480].RefreshRate = 5900;
                 },
                 0},
        Dialogue{"PixelClockWrapsModulo2To32", none, "1\n8 4294967297\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + prompt(8) + about("0")); },
                 [](Fixture &f) {
                     f.records[Slot640x480].PixelClock = 1;
                     f.records[Slot640x480].RefreshRate = 0;
                 },
                 0},
        Dialogue{"QuotientPrintedSignedAndStoredModulo65536",
                 [](Fixture &f) {
                     f.records[Slot640x480].HorizontalTotal = 1;
                     f.records[Slot640x480].VerticalTotal = 1;
                 },
                 "1\n8 4294967295\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + prompt(8) + about("-1")); },
                 [](Fixture &f) {
                     f.records[Slot640x480].PixelClock = 4294967295u;
                     f.records[Slot640x480].RefreshRate = 65436;  // -100 modulo 65536
                 },
                 0},
        Dialogue{"FailedPixelClockReadDerivesFromTheOldClock", none, "1\n8 x\n0\n0\n",
                 [](const Fixture &f) {
                     return editor(f, EditorPrompt + prompt(8) + about("59") + EditorPrompt);
                 },
                 [](Fixture &f) { f.records[Slot640x480].RefreshRate = 5900; }, 0},
        Dialogue{"RefreshRateNeeds48BitProduct",
                 [](Fixture &f) {
                     f.records[Slot640x480].HorizontalTotal = 65535;
                     f.records[Slot640x480].VerticalTotal = 65535;
                 },
                 "1\n9 65535\ny\n0\n0\n",
                 [](const Fixture &f) {
                     // 65535^3 / 100 = 2814620920053, whose low 32 bits are 1417341173.
                     return editor(f,
                                   EditorPrompt + prompt(9) + requires("1417341173") + setTo("0"));
                 },
                 [](Fixture &f) {
                     f.records[Slot640x480].RefreshRate = 65535;
                     f.records[Slot640x480].PixelClock = 1417341173;
                 },
                 0},
        Dialogue{"RefreshRateModulo65536", none, "1\n9 70000\ny\n0\n0\n",
                 [](const Fixture &f) {
                     // 70000 is kept as 4464: 4464 x 800 x 525 / 100 = 18748800, 44 Hz.
                     return editor(f,
                                   EditorPrompt + prompt(9) + requires("18748800") + setTo("44"));
                 },
                 [](Fixture &f) {
                     f.records[Slot640x480].RefreshRate = 4464;
                     f.records[Slot640x480].PixelClock = 18748800;
                 },
                 0},
        Dialogue{"FailedRefreshReadCountsAsNoAndDiscardsLater", none, "1\n9 x\ny\n0\n0\n",
                 [](const Fixture &f) {
                     // 5994 x 800 x 525 / 100 = 25174800; the y is a wrong editor answer.
                     return editor(f, EditorPrompt + prompt(9) + requires("25174800") +
                                          setTo("59") + EditorPrompt + EditorPrompt);
                 },
                 nullptr, 0},
        Dialogue{"ZeroHorizontalTotalGivesZero",
                 [](Fixture &f) { f.records[Slot640x480].HorizontalTotal = 0; },
                 "1\n8 25175000\n9 6000\ny\n0\n0\n",
                 [](const Fixture &f) {
                     return editor(f, EditorPrompt + prompt(8) + about("0") + EditorPrompt +
                                          prompt(9) + requires("0") + setTo("0"));
                 },
                 [](Fixture &f) {
                     f.records[Slot640x480].PixelClock = 0;
                     f.records[Slot640x480].RefreshRate = 6000;
                 },
                 0},
        Dialogue{"ZeroVerticalTotalGivesZero",
                 [](Fixture &f) { f.records[Slot640x480].VerticalTotal = 0; },
                 "1\n8 25175000\n0\n0\n",
                 [](const Fixture &f) { return editor(f, EditorPrompt + prompt(8) + about("0")); },
                 [](Fixture &f) {
                     f.records[Slot640x480].PixelClock = 25175000;
                     f.records[Slot640x480].RefreshRate = 0;
                 },
                 0}),
    name);

// Under 9 with 6000: P = 6000 x 800 x 525 / 100 = 25200000.
struct Answer {
    const char *name;
    const char *text;
    bool takesP;
};

void PrintTo(const Answer &a, std::ostream *out) {
    *out << a.name;
}

class RefreshAnswer : public testing::TestWithParam<Answer> {};

TEST_P(RefreshAnswer, YesSetsTheClockAndEveryOtherAnswerKeepsIt) {
    const Answer &a = GetParam();
    Fixture f = standardCrtfxFixture();
    DialogueRun run =
        runDialogue(buildCrtfxFixture(f), std::string("1\n9 6000\n") + a.text + "\n0\n0\n");
    // After n the old clock is in force again: 25175000 / 420000 = 59.
    EXPECT_EQ(run.output, editor(f, EditorPrompt + prompt(9) + requires("25200000") +
                                        setTo(a.takesP ? "60" : "59")));
    Fixture after = f;
    after.records[Slot640x480].RefreshRate = 6000;
    after.records[Slot640x480].PixelClock = a.takesP ? 25200000 : 25175000;
    EXPECT_EQ(run.file, buildCrtfxFixture(after));
    EXPECT_EQ(run.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Derivations, RefreshAnswer,
                         testing::Values(Answer{"y", "y", true}, Answer{"Y", "Y", true},
                                         Answer{"z", "z", true}, Answer{"Z", "Z", true},
                                         Answer{"n", "n", false}, Answer{"N", "N", false},
                                         Answer{"x", "x", false}, Answer{"Zero", "0", false}),
                         [](const testing::TestParamInfo<Answer> &info) {
                             return std::string(info.param.name);
                         });

// --- The override dialogue: answer 22.
std::string overrideDialogue(const char *before, const char *after) {
    std::string text = MainMenu + OverrideExplanation + nowIs(before) + ChangeQuestion + "\n";
    if (after != nullptr) {
        text += nowIs(after) + "\n\n";
    }
    return text + MainMenu;
}

void overrideByte(Fixture &f, uint8_t value) {
    f.overrideByte = value;
}

INSTANTIATE_TEST_SUITE_P(
    Override, Transcript,
    testing::Values(
        Dialogue{"ZeroIsEnabledAndBecomes8", none, "22\nc\n0\n",
                 [](const Fixture &) { return overrideDialogue("enabled.", "disabled."); },
                 [](Fixture &f) { overrideByte(f, 8); }, 0},
        Dialogue{"EightIsDisabledAndBecomes0", [](Fixture &f) { overrideByte(f, 8); }, "22\nC\n0\n",
                 [](const Fixture &) { return overrideDialogue("disabled.", "enabled."); },
                 [](Fixture &f) { overrideByte(f, 0); }, 0},
        Dialogue{"OneIsDisabledAndBecomes0", [](Fixture &f) { overrideByte(f, 1); }, "22\nc\n0\n",
                 [](const Fixture &) { return overrideDialogue("disabled.", "enabled."); },
                 [](Fixture &f) { overrideByte(f, 0); }, 0},
        Dialogue{"AnswerZeroChangesNothing", none, "22\n0\n0\n",
                 [](const Fixture &) { return overrideDialogue("enabled.", nullptr); }, nullptr, 0},
        Dialogue{"AnswerXChangesNothing", [](Fixture &f) { overrideByte(f, 8); }, "22\nx\n0\n",
                 [](const Fixture &) { return overrideDialogue("disabled.", nullptr); }, nullptr,
                 0},
        Dialogue{"AnswerNChangesNothing", none, "22\nn\n0\n",
                 [](const Fixture &) { return overrideDialogue("enabled.", nullptr); }, nullptr, 0},
        Dialogue{"Slot17Of65535PutsTheByteAtOffset1",
                 [](Fixture &f) { f.table[CrtfxFixtureOverrideSlot] = 65535; }, "22\nc\n0\n",
                 [](const Fixture &) { return overrideDialogue("enabled.", "disabled."); },
                 [](Fixture &f) { overrideByte(f, 8); }, 0}),
    name);

// --- Automatic configuration: answer 23.
uint32_t pixelClockFor(uint16_t rate, const Record &r) {
    return static_cast<uint32_t>(static_cast<uint64_t>(rate) * r.HorizontalTotal * r.VerticalTotal /
                                 100);
}

void setRate(Record &r, uint16_t rate) {
    r.RefreshRate = rate;
    r.PixelClock = pixelClockFor(rate, r);
}

// Every record's rate lies above its group's limit: each gets the limit, 0.01 Hz.
void capAll(Fixture &f, uint16_t graphics, uint16_t text80x60, uint16_t text132) {
    for (uint16_t slot = 0; slot < 16; ++slot) {
        setRate(f.records[slot], slot == 0 ? text80x60 : slot <= 4 ? text132 : graphics);
    }
}

std::string configured(const std::string &questions) {
    return MainMenu + AutoConfigIntro + RefreshQuestion + questions + Configuring + Done + MainMenu;
}

// At 200 kHz even the tallest standard record (1250 lines) allows 156 Hz.
INSTANTIATE_TEST_SUITE_P(
    AutoConfig, Transcript,
    testing::Values(
        Dialogue{"Limits120WithTextLimits", none, "23\n200\n120\ny\n0\n",
                 [](const Fixture &) { return configured(TextModeQuestion); },
                 [](Fixture &f) { capAll(f, 12000, 10000, 7000); }, 0},
        Dialogue{"Limits85WithTextLimits", none, "23\n200\n85\nY\n0\n",
                 [](const Fixture &) { return configured(TextModeQuestion); },
                 [](Fixture &f) { capAll(f, 8500, 8500, 7000); }, 0},
        Dialogue{"Limits120WithoutTextLimits", none, "23\n200\n120\nn\n0\n",
                 [](const Fixture &) { return configured(TextModeQuestion); },
                 [](Fixture &f) { capAll(f, 12000, 12000, 12000); }, 0},
        Dialogue{"Limit70AsksNoQuestion", none, "23\n200\n70\n0\n",
                 [](const Fixture &) { return configured(""); },
                 [](Fixture &f) { capAll(f, 7000, 7000, 7000); }, 0},
        Dialogue{"Limit656IsKeptModulo65536", none, "23\n200\n656\ny\n0\n",
                 [](const Fixture &) { return configured(TextModeQuestion); },
                 [](Fixture &f) { capAll(f, 64, 10000, 7000); }, 0},
        Dialogue{"WrongAnswersAreReadAgain", none, "23\nabc\n200\nx\n120\nq\nN\n0\n",
                 [](const Fixture &) { return configured(repeatText(TextModeQuestion, 2)); },
                 [](Fixture &f) { capAll(f, 12000, 12000, 12000); }, 0},
        Dialogue{"ScanRate4GivesNegativeRatesTheLimitReplaces", none, "23\n4\n70\n0\n",
                 [](const Fixture &) { return configured(""); },
                 [](Fixture &f) {
                     capAll(f, 7000, 7000, 7000);
                     EXPECT_EQ(f.records[Slot640x480].PixelClock, 29400000u);
                 },
                 0},
        Dialogue{"ScanRate5GivesZeros", none, "23\n5\n120\nn\n0\n",
                 [](const Fixture &) { return configured(TextModeQuestion); },
                 [](Fixture &f) { capAll(f, 0, 0, 0); }, 0},
        Dialogue{"ZeroVerticalTotalGetsZeros", [](Fixture &f) { f.records[3].VerticalTotal = 0; },
                 "23\n200\n120\nn\n0\n",
                 [](const Fixture &) { return configured(TextModeQuestion); },
                 [](Fixture &f) {
                     capAll(f, 12000, 12000, 12000);
                     f.records[3].RefreshRate = 0;
                     f.records[3].PixelClock = 0;
                 },
                 0},
        // 59000 / 525 x 100 = 11238.1 lies above the limit; 59000 / 806 x 100 = 7320.1 below.
        Dialogue{"WorkedFigures64kHz",
                 [](Fixture &f) {
                     for (Record &r : f.records) {
                         r.VerticalTotal = 525;
                     }
                     f.records[12] = Record{1344, 1048, 1184, 806, 771, 777, 0x0C, 0, 0};
                 },
                 "23\n64\n85\nn\n0\n", [](const Fixture &) { return configured(TextModeQuestion); },
                 [](Fixture &f) {
                     capAll(f, 8500, 8500, 8500);
                     f.records[12].RefreshRate = 7320;
                     f.records[12].PixelClock = 79294924;
                 },
                 0},
        // 89000 / 525 x 100 = 16952.4 lies above the limit; 89000 / 1250 is 71.2 but 7119.
        Dialogue{"WorkedFigures94kHz",
                 [](Fixture &f) {
                     for (Record &r : f.records) {
                         r.VerticalTotal = 525;
                     }
                     f.records[15] = Record{2160, 1664, 1856, 1250, 1201, 1204, 0, 0, 0};
                 },
                 "23\n94\n130\nn\n0\n",
                 [](const Fixture &) { return configured(TextModeQuestion); },
                 [](Fixture &f) {
                     capAll(f, 13000, 13000, 13000);
                     f.records[15].RefreshRate = 7119;
                     f.records[15].PixelClock = 192213000;
                 },
                 0}),
    name);

// Every answer 1 to 16 opens its own record; the records are made distinct first.
TEST(MainMenuAnswers, EachOpensItsSlot) {
    const uint16_t slotOfAnswer[17] = {0, 10, 11, 12, 14, 15, 6, 8, 0, 1, 2, 3, 4, 7, 5, 9, 13};
    Fixture f = standardCrtfxFixture();
    for (uint16_t slot = 0; slot < 16; ++slot) {
        f.records[slot].HorizontalSyncStart = static_cast<uint16_t>(1000 + slot);
    }
    for (int answer = 1; answer <= 16; ++answer) {
        DialogueRun run = runDialogue(buildCrtfxFixture(f), std::to_string(answer) + "\n0\n0\n");
        std::string expected = MainMenu;
        expected += opened(f, slotOfAnswer[answer]);
        expected += EditorPrompt;
        expected += Left;
        expected += MainMenu;
        EXPECT_EQ(run.output, expected) << "answer " << answer;
    }
}

// Leaving the editor at once rewrites the 19 bytes of its record, and nothing else.
TEST(EditorWriteBack, LeavingAtOnceRewritesTheSameNineteenBytes) {
    Fixture f = standardCrtfxFixture();
    const std::vector<uint8_t> before = buildCrtfxFixture(f);
    DialogueRun run = runDialogue(before, "1\n0\n0\n");
    ASSERT_EQ(run.writes.size(), 19u);
    for (uint32_t i = 0; i < 19; ++i) {
        EXPECT_EQ(run.writes[i].offset, f.table[Slot640x480] + i);
        EXPECT_EQ(run.writes[i].value, before[f.table[Slot640x480] + i]);
    }
    EXPECT_EQ(run.file, before);
}

// 800 written back as 20h 03h; Flags 300 leaves only 44 (2Ch) in the file.
TEST(EditorWriteBack, LittleEndianAndLowFlagBits) {
    Fixture f = standardCrtfxFixture();
    f.records[Slot640x480].HorizontalTotal = 0;
    DialogueRun run = runDialogue(buildCrtfxFixture(f), "1\n1 800\n7 300\n0\n0\n");
    const uint32_t at = f.table[Slot640x480];
    EXPECT_EQ(run.file[at], 0x20);
    EXPECT_EQ(run.file[at + 1], 0x03);
    EXPECT_EQ(run.file[at + 12], 0x2C);
    EXPECT_EQ(run.file[at + 13], 0xD8);  // one byte of Flags: the clock follows, 018023D8h
}

// The table is read once: automatic configuration rewrites sixteen records in the documented
// order, each completely before the next.
TEST(AutoConfigOrder, SixteenRecordsInTurn) {
    Fixture f = standardCrtfxFixture();
    DialogueRun run = runDialogue(buildCrtfxFixture(f), "23\n200\n120\nn\n0\n");
    const uint16_t order[16] = {9, 10, 11, 12, 13, 14, 15, 8, 7, 6, 5, 0, 1, 2, 3, 4};
    ASSERT_EQ(run.writes.size(), 16u * 19u);
    for (uint32_t i = 0; i < run.writes.size(); ++i) {
        EXPECT_EQ(run.writes[i].offset, f.table[order[i / 19]] + i % 19) << "write " << i;
    }
}

}  // namespace
