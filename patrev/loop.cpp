// The stimulation loop: phases counted in palette loads, one trigger byte per frame, one key and
// at most one remote line per frame.
#include "patrev/loop.h"

#include "patrev/palette.h"
#include "patrev/remote.h"
#include "patrev/render.h"
#include "platform/pc.h"
#include "serial/serial.h"

int16_t savedFixsize = 0;

namespace {

const int16_t KeyEscape = 27;
const int16_t KeyCarriageReturn = 13;
const int16_t KeyLineFeed = 10;
const int16_t CaseDistance = 'a' - 'A';

// Colour keys in the order of their fixation colour codes 0 to 5.
const char colourKeys[] = {'R', 'G', 'B', 'C', 'M', 'Y'};
const int16_t colourKeyCount = static_cast<int16_t>(sizeof(colourKeys));

// The fixation limit: the disc radius the keyboard can reach is width / this.
const int16_t FixationLimitDivisor = 32;

const int16_t TriggerPhase0 = 0;
const int16_t TriggerPhase1 = 255;
const int16_t LoadedEntries = 5;

const int16_t CommandLineBytes = 32;
// A line that collects this many characters is dropped; 29 is the longest one kept.
const int16_t CommandLineDropAt = 30;

struct LineIntake {
    char commandLine[CommandLineBytes];
    int16_t fill;
    bool lineComplete;
    bool damaged;  // bytes of this line were lost on the way: it is dropped at its end
};

int16_t framesOfPhase(int16_t phase, const PatternSetup &setup) {
    if (setup.mode == 0) {
        return setup.period;
    }
    if (phase == 0) {
        return static_cast<int16_t>(setup.period - setup.onsetwidth);
    }
    return setup.onsetwidth;
}

bool redrawsFixation(int16_t key) {
    return key == '+' || key == '-' || key == 'D' || key == 'E';
}

// Step 1 of a frame. False when Escape was read.
bool takeKey(PatternSetup &setup) {
    if (!keyAvailable()) {
        return true;
    }
    int16_t key = readKey();
    if (key >= 'a' && key <= 'z') {
        key = static_cast<int16_t>(key - CaseDistance);
    }
    if (key == KeyEscape) {
        return false;
    }
    handleKey(key, setup);
    if (redrawsFixation(key)) {
        setup.redraw = RedrawFixation;
        drawPattern(setup);
    }
    flushKeyboard();
    return true;
}

// Step 2 of a frame: waiting bytes into the command line, up to a terminator or a 0 byte.
void takeSerialBytes(LineIntake &intake) {
    while (serialAvailable() != 0) {
        int16_t byte = serialTakeByte();
        if (serialLostBeforeTaken()) {
            intake.damaged = true;
        }
        if (byte == KeyCarriageReturn || byte == KeyLineFeed) {
            byte = 0;
            intake.lineComplete = true;
        }
        intake.commandLine[intake.fill] = static_cast<char>(byte);
        intake.fill = static_cast<int16_t>(intake.fill + 1);
        if (byte == 0) {
            // A run of 0 bytes behind a full line would run past the buffer: at its end the
            // line is dropped like one of 30 characters.
            if (!intake.lineComplete && intake.fill >= CommandLineBytes) {
                intake.commandLine[CommandLineDropAt] = 0;
                intake.fill = 0;
            }
            return;
        }
        // ">=": a 0 byte stored at position 29 leaves the fill index at 30 without this test,
        // and the next byte must not run past the line.
        if (intake.fill >= CommandLineDropAt) {
            intake.commandLine[CommandLineDropAt] = 0;
            intake.fill = 0;
            intake.lineComplete = false;
        }
    }
}

// One pass, one displayed frame. False when Escape was read.
bool presentFrame(int16_t phase, PatternSetup &setup, LineIntake &intake) {
    if (!takeKey(setup)) {
        return false;
    }
    takeSerialBytes(intake);
    if (intake.lineComplete) {
        if (intake.damaged) {
            // What is left of a damaged line can read as another valid command.
            remoteLineDropped(intake.commandLine, static_cast<int16_t>(intake.fill - 1));
        } else {
            executeRemoteCommand(intake.commandLine, setup);
        }
        intake.fill = 0;
        intake.lineComplete = false;
        intake.damaged = false;
    }
    if (phase == 0) {
        loadPalette(counterPalette, LoadedEntries);
        writeTrigger(TriggerPhase0);
    } else {
        loadPalette(patternPalette, LoadedEntries);
        writeTrigger(TriggerPhase1);
    }
    return true;
}

}  // namespace

void resetLoopState() {
    savedFixsize = 0;
}

void writeTrigger(int16_t value) {
    portOut(TriggerPort, static_cast<uint8_t>(value & 0xFF));
}

void flushKeyboard() {
    while (keyAvailable()) {
        readKey();
    }
}

void handleKey(int16_t key, PatternSetup &setup) {
    if (key == '+') {
        if (setup.fixsize < setup.width / FixationLimitDivisor) {
            setup.fixsize = static_cast<int16_t>(setup.fixsize + 1);
        }
        return;
    }
    if (key == '-') {
        if (setup.fixsize > 0) {
            setup.fixsize = static_cast<int16_t>(setup.fixsize - 1);
        }
        return;
    }
    if (key == 'D') {
        savedFixsize = setup.fixsize;
        setup.fixsize = 0;
        return;
    }
    if (key == 'E') {
        if (setup.fixsize == 0) {
            setup.fixsize = savedFixsize;
        }
        return;
    }
    for (int16_t code = 0; code < colourKeyCount; ++code) {
        if (key == colourKeys[code]) {
            // The record's fixcolor is left alone: a remote fixcolor compares against it.
            setFixationColor(code);
            return;
        }
    }
}

void runPresentation(PatternSetup &setup) {
    LineIntake intake;
    intake.fill = 0;
    intake.lineComplete = false;
    intake.damaged = false;
    intake.commandLine[0] = 0;
    int16_t phase = 0;
    for (;;) {
        const int16_t phaseFrames = framesOfPhase(phase, setup);
        if (phaseFrames <= 0 && framesOfPhase(static_cast<int16_t>(phase ^ 1), setup) <= 0) {
            // Neither phase has a frame (a remote period or onset did this). Frames of phase 0
            // go on one at a time, so that keys and the serial line are still looked at and a
            // later command can give the phases their lengths back.
            phase = 0;
            if (!presentFrame(phase, setup, intake)) {
                return;
            }
            continue;
        }
        for (int16_t frame = 0; frame < phaseFrames; frame = static_cast<int16_t>(frame + 1)) {
            if (!presentFrame(phase, setup, intake)) {
                return;
            }
        }
        phase = static_cast<int16_t>((phase + 1) & 1);
    }
}
