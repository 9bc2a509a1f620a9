// The dialogue on the console: the number and character reader, the main menu, the record
// display with its editor, and the override dialogue.
#ifndef CRTFXCFG_MENU_H
#define CRTFXCFG_MENU_H

#include <stdint.h>

// --- ConsoleInput: standard input with one character of lookahead and a failed flag.
struct ConsoleInput {
    int16_t next;   // the character looked at but not taken, or -1 at the end of input
    bool haveNext;  // next holds a character (or the end) read from the console
    bool failed;    // while set, every read fails at once and takes nothing
};

extern ConsoleInput consoleInput;

void resetConsoleInput();
// Nothing looked ahead, the failed flag clear.

// Reads an integer: white space skipped, an optional sign, then decimal, octal ("0" and an
// octal digit) or hexadecimal ("0x"/"0X"); summed modulo 2^32 and negated by "-"; the target
// takes the low 16 or 32 bits. False, with the flag set and the target unchanged, when no digit
// stands where one is required. At the end of input the run ends (status 3).
bool readNumber(uint32_t &target);
bool readNumber(int32_t &target);
bool readNumber(uint16_t &target);
bool readNumber(int16_t &target);

bool readChar(char &target);
// Skips white space and takes one character. False at once while the flag is set. At the end
// of input the run ends (status 3).
void clearFailure();
void discardChar();
// Takes the next character, whatever it is; nothing at the end of input.

[[noreturn]] void stopAtEndOfInput();
// The answer to a read that finds no more input: message, file closed, status 3.

// --- The dialogue.
void runMainMenu();
// Returns when the answer is 0.
void showRecord(uint16_t slot);
void editRecord(uint16_t slot);
// The editor loop on currentRecord; on leaving with 0 writes the record to that slot.
void overrideDialogue();

uint16_t slotOfMenuAnswer(int16_t answer);
// The record slot that main menu answer 1 to 16 opens; RecordSlots for any other answer.

#endif
