#include "tests/crtfxcfg/dialogue_fixture.h"

#include "crtfxcfg/crtfxcfg.h"
#include "platform/sim/sim.h"

namespace {

int crtfxcfgEntry(int, char **) {
    return crtfxcfgMain();
}

DialogueRun run(const std::string &input) {
    simSetConsoleInput(input);
    DialogueRun result;
    result.status = simRunProgram(crtfxcfgEntry, {"crtfxcfg"});
    result.output = simConsoleOutput();
    result.fileExists = simFileExists(DriverFileName);
    result.file = simFileBytes(DriverFileName);
    result.writes = simFileWrites(DriverFileName);
    result.handlesLeftOpen = simFileOpenHandles();
    return result;
}

}  // namespace

DialogueRun runDialogue(const std::vector<uint8_t> &file, const std::string &input,
                        const SimFileFaults &faults) {
    simReset(SimConfig{});
    simFileReset();
    simFilePut(DriverFileName, file, faults);
    return run(input);
}

DialogueRun runWithoutFile(const std::string &input) {
    simReset(SimConfig{});
    simFileReset();
    return run(input);
}

const std::string MainMenu =
    "\nChange which mode?\n"
    " 1=640x480,  2=800x600,  3=1024x768, 4=1280x1024, 5=1600x1200, 6=320x240,\n"
    " 7=512x384,  8=80x60,    9=132x25,  10=132x43,   11=132x50,   12=132x60,\n"
    "13=400x300, 14=320x200, 15=640x400, 16=1152x864,\n"
    "22=VBE 3+,  23=AutoConfig,           0=Exit)?\n\n";

const std::string EditorPrompt = "\nEnter a number: ";

const char *const FieldPrompts[10] = {
    "",
    "Horizontal total in pixels       : ",
    "Horizontal synchronisation, start: ",
    "Horizontal synchronisation, end  : ",
    "Vertikal total in pixels         : ",
    "Vertikal synchronisation, start  : ",
    "Vertikal synchronisation, end    : ",
    "Flags                            : ",
    "Pixelclock in Hz                 : ",
    "refresh rate in 0.01 Hz          : ",
};

const std::string OverrideExplanation =
    "\n"
    "This option allows you to enable/disable other frequencies for the supported\n"
    "modes. If it is enabled, every SetMode call will use the frequencies\n"
    "defined in CRTFX.COM. If it is disabled, other applications can set\n"
    "their own frequencies and the ones defined in CRTFx will only be used\n"
    "if the application requests default frequencies. I suggest disabling it.\n";

const std::string AutoConfigIntro =
    "\n"
    "This option allows you to automatically configure all modes, you just\n"
    "need to enter the max horizontal scan rate and the max refresh rate\n"
    "of your monitor and CRTFXCFG.EXE will use the highest possible rates.\n\n"
    "Max. horiz scan rate in kHz: ";

const std::string RefreshQuestion =
    "\nMax. refresh rate in Hz\n"
    "(I suggest not to use more than 130 even if your monitor could display it): ";

const std::string TextModeQuestion =
    "\nLimit text modes to 100 Hz for 80x60, 70 Hz for 132x??? (y/n)?\n"
    "(Choose y if you will use TXTSYNC.COM): ";

const std::string EndOfInputMessage = "\nEnd of input!\n";

std::string recordDisplay(const CrtfxFixtureRecord &r) {
    return "0  Exit\n"
           "1  Horizontal total in pixels       : " +
           std::to_string(r.HorizontalTotal) + "\n" +
           "2  Horizontal synchronisation, start: " + std::to_string(r.HorizontalSyncStart) + "\n" +
           "3  Horizontal synchronisation, end  : " + std::to_string(r.HorizontalSyncEnd) + "\n" +
           "4  Vertikal total in pixels         : " + std::to_string(r.VerticalTotal) + "\n" +
           "5  Vertikal synchronisation, start  : " + std::to_string(r.VerticalSyncStart) + "\n" +
           "6  Vertikal synchronisation, end    : " + std::to_string(r.VerticalSyncEnd) + "\n" +
           "7  Flags                            : " + std::to_string(r.Flags) + "\n" +
           "8  Pixelclock in Hz                 : " + std::to_string(r.PixelClock) + "\n" +
           "9  Refresh rate in 0.01 Hz          : " + std::to_string(r.RefreshRate) + "\n";
}

std::string repeatText(const std::string &text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

void putRecord(std::vector<uint8_t> &bytes, const CrtfxFixture &fixture, uint16_t slot,
               const CrtfxFixtureRecord &record) {
    crtfxFixturePutRecord(bytes, fixture.table[slot], record);
}

uint16_t littleEndianWord(const std::vector<uint8_t> &bytes, uint32_t position) {
    return static_cast<uint16_t>(bytes.at(position) | (bytes.at(position + 1) << 8));
}
