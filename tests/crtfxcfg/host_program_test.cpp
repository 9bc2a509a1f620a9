// The real host programs end to end: crtfxcfg started in a temporary directory with standard
// input from a file, over the POSIX console and file; and the fixture maker's command line.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "patrev_version.h"
#include "tests/crtfxcfg/dialogue_fixture.h"

namespace {

namespace fs = std::filesystem;

const uid_t NobodyId = 65534;

struct ProgramRun {
    int status;
    std::string output;
    std::string errors;
};

std::string readAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> readBytes(const fs::path &path) {
    std::string text = readAll(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

class HostProgram : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/crtfxcfg_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        top = pattern;
        work = top / "work";
        fs::create_directory(work);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(driverFile(), fs::perms::owner_all, ignored);
        fs::remove_all(top, ignored);
    }

    fs::path driverFile() const { return work / "crtfx.com"; }

    // Runs program with arguments in the work directory, standard input from a file.
    // asNobody: started without root's right to write to any file, where the test has it.
    // closedOutput: standard output is a pipe that nobody reads any more, as after `| head`.
    ProgramRun run(const std::string &program, const std::vector<std::string> &arguments,
                   const std::string &input, bool asNobody = false, bool closedOutput = false) {
        const fs::path in = top / "stdin.txt";
        const fs::path out = top / "stdout.txt";
        const fs::path err = top / "stderr.txt";
        { std::ofstream(in, std::ios::binary) << input; }
        int pipeFds[2] = {-1, -1};
        if (closedOutput && pipe(pipeFds) != 0) {
            return ProgramRun{-2, "", "no pipe"};
        }
        pid_t child = fork();
        if (child == 0) {
            int inFd = open(in.c_str(), O_RDONLY);
            int outFd =
                closedOutput ? pipeFds[1] : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (closedOutput) {
                close(pipeFds[0]);
                signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever the test runner does
            }
            int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (inFd < 0 || outFd < 0 || errFd < 0 || chdir(work.c_str()) != 0 ||
                dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0) {
                _exit(126);
            }
            if (asNobody && geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0)) {
                _exit(125);
            }
            std::vector<char *> argv;
            argv.push_back(const_cast<char *>(program.c_str()));
            for (const std::string &argument : arguments) {
                argv.push_back(const_cast<char *>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        if (closedOutput) {
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        int status = 0;
        waitpid(child, &status, 0);
        int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return ProgramRun{exitStatus, closedOutput ? "" : readAll(out), readAll(err)};
    }
    ProgramRun crtfxcfg(const std::string &input, bool asNobody = false) {
        return run(CRTFXCFG_PROGRAM, {}, input, asNobody);
    }
    ProgramRun makeFixture(const std::vector<std::string> &arguments) {
        return run(CRTFX_FIXTURE_TOOL, arguments, "");
    }

    fs::path top;
    fs::path work;
};

TEST_F(HostProgram, FixtureMakerWritesTheStandardFixture) {
    ASSERT_EQ(makeFixture({"crtfx.com"}).status, 0);
    EXPECT_EQ(readBytes(driverFile()), buildCrtfxFixture(standardCrtfxFixture()));
}

TEST_F(HostProgram, FixtureMakerOptionsSetRecordTableVersionOverrideAndLength) {
    ASSERT_EQ(makeFixture({"--record=3:1,2,3,4,5,6,255,0x12345678,65535", "--override=1",
                           "--slot=17:65535", "--slot=5:400", "--version=2.20", "--length=500",
                           "crtfx.com"})
                  .status,
              0);
    CrtfxFixture f = standardCrtfxFixture();
    f.records[3] = CrtfxFixtureRecord{1, 2, 3, 4, 5, 6, 255, 0x12345678, 65535};
    f.overrideByte = 1;
    f.table[17] = 65535;
    f.table[5] = 400;
    f.version = "2.20";
    f.length = 500;
    EXPECT_EQ(readBytes(driverFile()), buildCrtfxFixture(f));
}

TEST_F(HostProgram, FixtureMakerRefusesBadArguments) {
    for (const std::vector<std::string> &arguments :
         std::vector<std::vector<std::string>>{{"--record=16:1,2,3,4,5,6,7,8,9", "f"},
                                               {"--record=1:1,2,3", "f"},
                                               {"--override=256", "f"},
                                               {"--slot=18:0", "f"},
                                               {"--slot=1:65536", "f"},
                                               {"--bogus", "f"},
                                               {}}) {
        ProgramRun result = makeFixture(arguments);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
        EXPECT_EQ(result.errors.rfind("make_crtfx_fixture: ", 0), 0u) << result.errors;
    }
    EXPECT_FALSE(fs::exists(work / "f"));
}

struct NumberCase {
    std::string text;
    int value;  // -1: refused
};

TEST_F(HostProgram, FixtureMakerTakesDecimalOrHexAfter0xOnly) {
    const std::vector<NumberCase> cases = {
        {"10", 10},
        {"010", 10},
        {"08", 8},
        {"0", 0},
        {"0x0A", 10},
        {"0xff", 255},
        {"0xFF", 255},
        {"255", 255},
        {" 10", -1},
        {"+10", -1},
        {"-0", -1},
        {"0X0A", -1},
        {"0x", -1},
        {"", -1},
        {"10 ", -1},
        {"1a", -1},
        {"0x1g", -1},
        {"256", -1},
        {"99999999999999999999", -1},
    };
    const uint32_t overrideAt = crtfxFixtureOverridePosition(standardCrtfxFixture());
    for (const NumberCase &c : cases) {
        std::error_code ignored;
        fs::remove(driverFile(), ignored);
        ProgramRun result = makeFixture({"--override=" + c.text, "crtfx.com"});
        if (c.value < 0) {
            EXPECT_EQ(result.status, 2) << c.text;
            EXPECT_EQ(result.errors.rfind("make_crtfx_fixture: bad override byte: ", 0), 0u)
                << c.text << ": " << result.errors;
            EXPECT_FALSE(fs::exists(driverFile())) << c.text;
        } else {
            ASSERT_EQ(result.status, 0) << c.text << ": " << result.errors;
            EXPECT_EQ(readBytes(driverFile()).at(overrideAt), c.value) << c.text;
        }
    }
    // The same reading for every number: a length and a record field with a leading 0.
    ASSERT_EQ(makeFixture({"--length=0400", "--record=1:0100,2,3,4,5,6,7,8,9", "crtfx.com"}).status,
              0);
    std::vector<uint8_t> bytes = readBytes(driverFile());
    EXPECT_EQ(bytes.size(), 400u);
    EXPECT_EQ(littleEndianWord(bytes, 40 + 19), 100);
}

TEST_F(HostProgram, EditsAndTogglesInTheRealFile) {
    ASSERT_EQ(makeFixture({"crtfx.com"}).status, 0);
    const CrtfxFixture f = standardCrtfxFixture();
    ProgramRun result = crtfxcfg("1\n1 1000\n7 300\n9 6000\ny\n0\n22\nc\n0\n");
    EXPECT_EQ(result.status, 0);
    // 6000 x 1000 x 525 / 100 = 31500000, which gives 60 Hz again.
    EXPECT_EQ(result.output,
              MainMenu + "\n" + recordDisplay(f.records[10]) + "\n" + EditorPrompt +
                  FieldPrompts[1] + EditorPrompt + FieldPrompts[7] + EditorPrompt +
                  FieldPrompts[9] +
                  "This requires a pixelclock of at least 31500000 Hz, set to this value (y/n)? " +
                  "\nRefresh rate set to 60 Hz." + EditorPrompt + "\n" + MainMenu +
                  OverrideExplanation + "\nNow it is enabled." + "\nc=change, 0=exit: " + "\n" +
                  "\nNow it is disabled." + "\n\n" + MainMenu);
    CrtfxFixture after = f;
    after.records[10].HorizontalTotal = 1000;
    after.records[10].Flags = 44;
    after.records[10].RefreshRate = 6000;
    after.records[10].PixelClock = 31500000;
    after.overrideByte = 8;
    EXPECT_EQ(readBytes(driverFile()), buildCrtfxFixture(after));
}

TEST_F(HostProgram, AClosedOutputPipeEndsNeitherProgram) {
    ASSERT_EQ(makeFixture({"crtfx.com"}).status, 0);
    // The dialogue goes on without a listener and ends as its input says (not by SIGPIPE, 141).
    ProgramRun edit = run(CRTFXCFG_PROGRAM, {}, "1\n1 1000\n0\n22\nc\n0\n", false, true);
    EXPECT_EQ(edit.status, 0) << edit.errors;
    CrtfxFixture after = standardCrtfxFixture();
    after.records[10].HorizontalTotal = 1000;
    after.overrideByte = 8;
    EXPECT_EQ(readBytes(driverFile()), buildCrtfxFixture(after));
    ProgramRun help = run(CRTFX_FIXTURE_TOOL, {"--help"}, "", false, true);
    EXPECT_EQ(help.status, 0);
}

TEST_F(HostProgram, AutoConfigurationWorkedFigures) {
    ASSERT_EQ(makeFixture({"--record=12:1344,1048,1184,806,771,777,12,0,0",
                           "--record=15:2160,1664,1856,1250,1201,1204,0,0,0", "crtfx.com"})
                  .status,
              0);
    ASSERT_EQ(crtfxcfg("23\n64\n85\nn\n0\n").status, 0);
    std::vector<uint8_t> bytes = readBytes(driverFile());
    const uint32_t slot12 = 40 + 12 * 19;
    EXPECT_EQ(littleEndianWord(bytes, slot12 + 17), 7320);
    EXPECT_EQ(littleEndianWord(bytes, slot12 + 13) | (littleEndianWord(bytes, slot12 + 15) << 16),
              79294924);
    ASSERT_EQ(crtfxcfg("23\n94\n130\nn\n0\n").status, 0);
    bytes = readBytes(driverFile());
    const uint32_t slot15 = 40 + 15 * 19;
    EXPECT_EQ(littleEndianWord(bytes, slot15 + 17), 7119);
    EXPECT_EQ(littleEndianWord(bytes, slot15 + 13) | (littleEndianWord(bytes, slot15 + 15) << 16),
              192213000);
}

TEST_F(HostProgram, LeavingAtOnceLeavesTheFileByteForByte) {
    ASSERT_EQ(makeFixture({"crtfx.com"}).status, 0);
    const std::vector<uint8_t> before = readBytes(driverFile());
    ProgramRun result = crtfxcfg("0\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, MainMenu);
    EXPECT_EQ(readBytes(driverFile()), before);
}

TEST_F(HostProgram, MissingFileIsNotCreated) {
    ProgramRun result = crtfxcfg("0\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "\nCannot open crtfx.com!\n");
    EXPECT_FALSE(fs::exists(driverFile()));
}

TEST_F(HostProgram, ADirectoryOfThatNameCannotBeOpened) {
    fs::create_directory(driverFile());
    ProgramRun result = crtfxcfg("0\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "\nCannot open crtfx.com!\n");
}

TEST_F(HostProgram, ReadOnlyFileCannotBeOpenedAndStaysUntouched) {
    ASSERT_EQ(makeFixture({"crtfx.com"}).status, 0);
    const std::vector<uint8_t> before = readBytes(driverFile());
    // Root would open it for writing anyway: the program then runs as nobody, which needs to
    // reach the folder.
    const fs::perms reachable = fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;
    fs::permissions(top, reachable);
    fs::permissions(work, reachable);
    const fs::perms readable =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(driverFile(), readable | fs::perms::owner_write | fs::perms::others_write);
    ASSERT_EQ(crtfxcfg("0\n", true).status, 0) << "the folder is reachable: only the mode counts";
    fs::permissions(driverFile(), readable);
    ProgramRun result = crtfxcfg("23\n200\n120\nn\n0\n", true);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "\nCannot open crtfx.com!\n");
    EXPECT_EQ(readBytes(driverFile()), before);
}

// Answers that would reconfigure every record, so a dialogue that ran would show in the file.
const char ReconfigureAll[] = "23\n64\n85\nn\n0\n";

TEST_F(HostProgram, HelpPrintsTheUsageVersionTheVersionAndBothLeaveTheFileAlone) {
    ASSERT_EQ(makeFixture({"crtfx.com"}).status, 0);
    const std::vector<uint8_t> before = readBytes(driverFile());
    for (const std::vector<std::string> &arguments :
         std::vector<std::vector<std::string>>{{"--version"}, {"stray", "--version"}}) {
        ProgramRun result = run(CRTFXCFG_PROGRAM, arguments, ReconfigureAll);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "crtfxcfg " PATREV_VERSION "\n");
        EXPECT_EQ(result.errors, "");
    }
    for (const std::vector<std::string> &arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"stray", "--help"}}) {
        ProgramRun result = run(CRTFXCFG_PROGRAM, arguments, ReconfigureAll);
        const std::string context = testing::PrintToString(arguments);
        EXPECT_EQ(result.status, 0) << context;
        EXPECT_EQ(result.output.rfind("crtfxcfg " PATREV_VERSION "\n", 0), 0u) << result.output;
        for (const char *part : {"crtfx.com in the current directory", "Exit status:",
                                 "  1  crtfx.com cannot be opened", "  5  a read or write"}) {
            EXPECT_NE(result.output.find(part), std::string::npos) << context << part;
        }
        EXPECT_EQ(result.errors, "") << context;
    }
    EXPECT_EQ(readBytes(driverFile()), before);
}

TEST_F(HostProgram, OtherArgumentsGiveOneNoteAndTheDialogueRunsAsAlways) {
    const std::string note =
        "crtfxcfg: arguments are ignored; the file is crtfx.com in the current directory\n";
    for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
             {"other.com"}, {"-h"}, {"--help=yes"}, {"--versions", "x", "y"}}) {
        const std::string context = testing::PrintToString(arguments);
        fs::remove(driverFile());
        ProgramRun missing = run(CRTFXCFG_PROGRAM, arguments, "0\n");
        EXPECT_EQ(missing.status, 1) << context;
        EXPECT_EQ(missing.output, "\nCannot open crtfx.com!\n") << context;
        EXPECT_EQ(missing.errors, note) << context;

        ASSERT_EQ(makeFixture({"crtfx.com"}).status, 0);
        ProgramRun edited = run(CRTFXCFG_PROGRAM, arguments, "0\n");
        EXPECT_EQ(edited.status, 0) << context;
        EXPECT_EQ(edited.output, MainMenu) << context;
        EXPECT_EQ(edited.errors, note) << context;
    }
}

struct ModeCase {
    fs::perms mode;
    int status;
    bool rootOnly;  // only root may write it: for others the system refuses already
};

TEST_F(HostProgram, NoWriteBitIsReadOnlyForEveryUser) {
    using p = fs::perms;
    const std::vector<ModeCase> cases = {
        {p::owner_read | p::group_read | p::others_read, 1, false},
        {p::owner_read, 1, false},
        {p::owner_read | p::owner_exec | p::group_read | p::others_exec, 1, false},
        {p::owner_read | p::owner_write | p::group_read, 0, false},
        {p::owner_read | p::group_read | p::group_write | p::others_read, 0, true},
    };
    for (const ModeCase &c : cases) {
        if (c.rootOnly && geteuid() != 0) {
            continue;
        }
        ASSERT_EQ(makeFixture({"crtfx.com"}).status, 0);
        const std::vector<uint8_t> before = readBytes(driverFile());
        fs::permissions(driverFile(), c.mode);
        // Automatic configuration rewrites every record, so that any write would show.
        ProgramRun result = crtfxcfg("23\n200\n120\nn\n0\n");
        fs::permissions(driverFile(), p::owner_all);
        EXPECT_EQ(result.status, c.status) << static_cast<int>(c.mode);
        if (c.status == 1) {
            EXPECT_EQ(result.output, "\nCannot open crtfx.com!\n");
            EXPECT_EQ(readBytes(driverFile()), before) << static_cast<int>(c.mode);
        } else {
            EXPECT_NE(readBytes(driverFile()), before) << "the run could write";
        }
    }
}

struct StatusCase {
    std::vector<std::string> fixture;
    std::string input;
    int status;
    std::string outputEnd;
};

TEST_F(HostProgram, EarlyEndsKeepTheirStatuses) {
    const std::vector<StatusCase> cases = {
        {{"--version=2.20"}, "0\n", 2, "\nWrong version of crtfx.com!\n"},
        {{"--length=39"}, "0\n", 4, "\nDamaged crtfx.com: it ends before its offset table!\n"},
        {{"--slot=9:400"},
         "0\n",
         4,
         "\nDamaged crtfx.com: the record of slot 9 lies outside the file!\n"},
        {{}, "", 3, MainMenu + "\nEnd of input!\n"},
        {{}, "1\n1 5\n", 3, EditorPrompt + FieldPrompts[1] + EditorPrompt + "\nEnd of input!\n"},
    };
    for (const StatusCase &c : cases) {
        std::vector<std::string> arguments = c.fixture;
        arguments.push_back("crtfx.com");
        ASSERT_EQ(makeFixture(arguments).status, 0);
        const std::vector<uint8_t> before = readBytes(driverFile());
        ProgramRun result = crtfxcfg(c.input);
        EXPECT_EQ(result.status, c.status) << c.input;
        ASSERT_GE(result.output.size(), c.outputEnd.size());
        EXPECT_EQ(result.output.substr(result.output.size() - c.outputEnd.size()), c.outputEnd);
        EXPECT_EQ(readBytes(driverFile()), before) << "nothing written";
    }
}

}  // namespace
