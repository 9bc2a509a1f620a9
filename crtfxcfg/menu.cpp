#include "crtfxcfg/menu.h"

#include "crtfxcfg/autoconfig.h"
#include "crtfxcfg/driverfile.h"
#include "crtfxcfg/print.h"
#include "platform/console.h"

ConsoleInput consoleInput = {-1, false, false};

namespace {

const int16_t EndOfInput = -1;
const int16_t NoSelection = 255;
const int16_t AnswerExit = 0;
const int16_t AnswerOverride = 22;
const int16_t AnswerAutoConfig = 23;
const int16_t MenuRecordAnswers = 16;

// --- Reading.

int16_t peekChar() {
    if (!consoleInput.haveNext) {
        consoleInput.next = consoleReadChar();
        consoleInput.haveNext = true;
    }
    return consoleInput.next;
}

void takeChar() {
    // The end of input stays: nothing comes after it.
    if (peekChar() != EndOfInput) {
        consoleInput.haveNext = false;
    }
}

bool isWhiteSpace(int16_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skipWhiteSpaceOrStop() {
    while (isWhiteSpace(peekChar())) {
        takeChar();
    }
    if (peekChar() == EndOfInput) {
        stopAtEndOfInput();
    }
}

// The value of c as a digit of that base, or -1.
int16_t digitValue(int16_t c, uint16_t base) {
    int16_t value = -1;
    if (c >= '0' && c <= '9') {
        value = static_cast<int16_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
        value = static_cast<int16_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
        value = static_cast<int16_t>(c - 'A' + 10);
    }
    return value >= 0 && value < static_cast<int16_t>(base) ? value : -1;
}

// Takes the digits of that base; false when the first character is none.
bool readDigits(uint16_t base, uint32_t &value) {
    if (digitValue(peekChar(), base) < 0) {
        return false;
    }
    value = 0;
    int16_t digit;
    while ((digit = digitValue(peekChar(), base)) >= 0) {
        value = value * base + static_cast<uint32_t>(digit);
        takeChar();
    }
    return true;
}

bool readValue(uint32_t &value) {
    if (consoleInput.failed) {
        return false;
    }
    skipWhiteSpaceOrStop();
    bool negative = false;
    if (peekChar() == '+' || peekChar() == '-') {
        negative = peekChar() == '-';
        takeChar();
    }
    bool read;
    if (peekChar() == '0') {
        takeChar();
        if (peekChar() == 'x' || peekChar() == 'X') {
            takeChar();
            read = readDigits(16, value);
        } else if (!readDigits(8, value)) {
            value = 0;  // a lone 0: what follows stays unread
            read = true;
        } else {
            read = true;
        }
    } else {
        read = readDigits(10, value);
    }
    if (!read) {
        consoleInput.failed = true;
        return false;
    }
    if (negative) {
        value = static_cast<uint32_t>(0) - value;
    }
    return true;
}

// --- The dialogue's texts.

const char EditorPrompt[] = "\nEnter a number: ";

const char RecordLabels[9][39] = {
    "1  Horizontal total in pixels       : ", "2  Horizontal synchronisation, start: ",
    "3  Horizontal synchronisation, end  : ", "4  Vertikal total in pixels         : ",
    "5  Vertikal synchronisation, start  : ", "6  Vertikal synchronisation, end    : ",
    "7  Flags                            : ", "8  Pixelclock in Hz                 : ",
    "9  Refresh rate in 0.01 Hz          : ",
};

const char *const FieldPrompts[9] = {
    "Horizontal total in pixels       : ", "Horizontal synchronisation, start: ",
    "Horizontal synchronisation, end  : ", "Vertikal total in pixels         : ",
    "Vertikal synchronisation, start  : ", "Vertikal synchronisation, end    : ",
    "Flags                            : ", "Pixelclock in Hz                 : ",
    "refresh rate in 0.01 Hz          : ",
};

// Main menu answers 1 to 16, in order.
const uint16_t MenuSlots[MenuRecordAnswers] = {10, 11, 12, 14, 15, 6, 8, 0,
                                               1,  2,  3,  4,  7,  5, 9, 13};

void printOverrideState() {
    consoleWrite(isOverrideEnabled() ? "enabled." : "disabled.");
}

// Q: whole hertz from the pixel clock and the totals in force.
void reportRefreshRate(const char *before) {
    const CrtcRecord &record = driverFile.currentRecord;
    consoleWrite(before);
    printSigned(static_cast<int32_t>(
        refreshQuotient(record.PixelClock, record.HorizontalTotal, record.VerticalTotal)));
    consoleWrite(" Hz.");
}

void editPixelClock() {
    CrtcRecord &record = driverFile.currentRecord;
    consoleWrite(FieldPrompts[7]);
    readNumber(record.PixelClock);
    uint32_t q = refreshQuotient(record.PixelClock, record.HorizontalTotal, record.VerticalTotal);
    record.RefreshRate = static_cast<uint16_t>((q * 100) & 0xFFFF);
    reportRefreshRate("This will result in a refresh rate of about ");
}

void editRefreshRate() {
    CrtcRecord &record = driverFile.currentRecord;
    consoleWrite(FieldPrompts[8]);
    readNumber(record.RefreshRate);
    uint32_t p =
        pixelClockQuotient(record.RefreshRate, record.HorizontalTotal, record.VerticalTotal);
    consoleWrite("This requires a pixelclock of at least ");
    printSigned(static_cast<int32_t>(p));
    consoleWrite(" Hz, set to this value (y/n)? ");
    // While the flag is set this read fails at once: the answer counts as no.
    char answer = 0;
    readChar(answer);
    if (answer == 'y' || answer == 'Y' || answer == 'z' || answer == 'Z') {
        record.PixelClock = p;
    }
    reportRefreshRate("\nRefresh rate set to ");
}

void editField(int16_t number) {
    CrtcRecord &record = driverFile.currentRecord;
    uint16_t *const fields[7] = {
        &record.HorizontalTotal, &record.HorizontalSyncStart, &record.HorizontalSyncEnd,
        &record.VerticalTotal,   &record.VerticalSyncStart,   &record.VerticalSyncEnd,
        &record.Flags,
    };
    if (number >= 1 && number <= 7) {
        consoleWrite(FieldPrompts[number - 1]);
        readNumber(*fields[number - 1]);
    } else if (number == 8) {
        editPixelClock();
    } else if (number == 9) {
        editRefreshRate();
    }
}

}  // namespace

void resetConsoleInput() {
    consoleInput = ConsoleInput{EndOfInput, false, false};
}

bool readNumber(uint32_t &target) {
    uint32_t value = 0;
    if (!readValue(value)) {
        return false;
    }
    target = value;
    return true;
}

bool readNumber(int32_t &target) {
    uint32_t value = 0;
    if (!readValue(value)) {
        return false;
    }
    target = static_cast<int32_t>(value);
    return true;
}

bool readNumber(uint16_t &target) {
    uint32_t value = 0;
    if (!readValue(value)) {
        return false;
    }
    target = static_cast<uint16_t>(value & 0xFFFF);
    return true;
}

bool readNumber(int16_t &target) {
    uint16_t value = 0;
    if (!readNumber(value)) {
        return false;
    }
    target = static_cast<int16_t>(value);
    return true;
}

bool readChar(char &target) {
    if (consoleInput.failed) {
        return false;
    }
    skipWhiteSpaceOrStop();
    target = static_cast<char>(peekChar());
    takeChar();
    return true;
}

void clearFailure() {
    consoleInput.failed = false;
}

void discardChar() {
    takeChar();
}

void stopAtEndOfInput() {
    consoleWrite("\nEnd of input!\n");
    endProgram(StatusEndOfInput);
}

uint16_t slotOfMenuAnswer(int16_t answer) {
    if (answer < 1 || answer > MenuRecordAnswers) {
        return RecordSlots;
    }
    return MenuSlots[answer - 1];
}

void showRecord(uint16_t slot) {
    loadRecord(slot);
    const CrtcRecord &record = driverFile.currentRecord;
    const uint32_t values[9] = {
        record.HorizontalTotal, record.HorizontalSyncStart, record.HorizontalSyncEnd,
        record.VerticalTotal,   record.VerticalSyncStart,   record.VerticalSyncEnd,
        record.Flags,           record.PixelClock,          record.RefreshRate,
    };
    consoleWrite("0  Exit\n");
    for (uint16_t field = 0; field < 9; ++field) {
        consoleWrite(RecordLabels[field]);
        printUnsigned(values[field]);
        consoleWrite("\n");
    }
}

void editRecord(uint16_t slot) {
    int16_t selection = NoSelection;
    while (selection != AnswerExit) {
        bool failed;
        do {
            consoleWrite(EditorPrompt);
            failed = !readNumber(selection);
            clearFailure();
            discardChar();
        } while (failed);
        editField(selection);
    }
    storeRecord(slot);
}

void overrideDialogue() {
    consoleWrite("\n");
    consoleWrite("This option allows you to enable/disable other frequencies for the supported\n");
    consoleWrite("modes. If it is enabled, every SetMode call will use the frequencies\n");
    consoleWrite("defined in CRTFX.COM. If it is disabled, other applications can set\n");
    consoleWrite("their own frequencies and the ones defined in CRTFx will only be used\n");
    consoleWrite("if the application requests default frequencies. I suggest disabling it.\n");
    consoleWrite("\nNow it is ");
    printOverrideState();
    consoleWrite("\nc=change, 0=exit: ");
    char answer = 0;
    readChar(answer);
    consoleWrite("\n");
    if (answer == 'c' || answer == 'C') {
        toggleOverride();
        consoleWrite("\nNow it is ");
        printOverrideState();
        consoleWrite("\n\n");
    }
}

void runMainMenu() {
    int16_t selection = NoSelection;
    do {
        consoleWrite("\nChange which mode?\n");
        consoleWrite(" 1=640x480,  2=800x600,  3=1024x768, 4=1280x1024, 5=1600x1200, 6=320x240,");
        consoleWrite("\n");
        consoleWrite(" 7=512x384,  8=80x60,    9=132x25,  10=132x43,   11=132x50,   12=132x60,");
        consoleWrite("\n");
        consoleWrite("13=400x300, 14=320x200, 15=640x400, 16=1152x864,\n");
        consoleWrite("22=VBE 3+,  23=AutoConfig,           0=Exit)?\n\n");
        if (!readNumber(selection)) {
            clearFailure();
            discardChar();
        }
        uint16_t slot = slotOfMenuAnswer(selection);
        if (slot < RecordSlots) {
            consoleWrite("\n");
            showRecord(slot);
            consoleWrite("\n");
            editRecord(slot);
            consoleWrite("\n");
            selection = NoSelection;
        } else if (selection == AnswerOverride) {
            overrideDialogue();
            selection = NoSelection;
        } else if (selection == AnswerAutoConfig) {
            autoConfigure();
            selection = NoSelection;
        }
    } while (selection != AnswerExit);
}
