// Runs crtfxcfg in-process on the simulated PC with a fixture file, and spells out the texts of
// its dialogue as documented, for the expected transcripts.
#ifndef TESTS_CRTFXCFG_DIALOGUE_FIXTURE_H
#define TESTS_CRTFXCFG_DIALOGUE_FIXTURE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/sim/file_sim.h"
#include "tools/make_crtfx_fixture.h"

const char *const DriverFileName = "crtfx.com";

struct DialogueRun {
    int status;
    std::string output;
    bool fileExists;
    std::vector<uint8_t> file;
    std::vector<SimFileWrite> writes;
    uint32_t handlesLeftOpen;
};

DialogueRun runDialogue(const std::vector<uint8_t> &file, const std::string &input,
                        const SimFileFaults &faults = SimFileFaults{});
// A fresh machine, the file as "crtfx.com", the input on the console, then crtfxcfgMain.
DialogueRun runWithoutFile(const std::string &input);

// --- The documented texts.
extern const std::string MainMenu;
extern const std::string EditorPrompt;         // "\nEnter a number: "
extern const char *const FieldPrompts[10];     // index 1 to 9
extern const std::string OverrideExplanation;  // line end and the five lines
extern const std::string AutoConfigIntro;      // up to and including the scan rate prompt
extern const std::string RefreshQuestion;
extern const std::string TextModeQuestion;
extern const std::string EndOfInputMessage;

std::string recordDisplay(const CrtfxFixtureRecord &record);
// "0  Exit\n" and the nine labelled lines.
std::string repeatText(const std::string &text, int times);

// --- Expected file contents.
void putRecord(std::vector<uint8_t> &bytes, const CrtfxFixture &fixture, uint16_t slot,
               const CrtfxFixtureRecord &record);
uint16_t littleEndianWord(const std::vector<uint8_t> &bytes, uint32_t position);

#endif
