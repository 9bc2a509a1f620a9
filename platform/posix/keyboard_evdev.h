// The console's keyboards through evdev (/dev/input/event*), where no display server hands
// patrev its keys: the bytes a DOS program reads, as keyboard_sdl.cpp gives them under SDL.
#ifndef PLATFORM_POSIX_KEYBOARD_EVDEV_H
#define PLATFORM_POSIX_KEYBOARD_EVDEV_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/desktop/display.h"

struct EvdevKeyState {
    bool leftShift, rightShift, leftControl, rightControl, leftAlt, rightAlt;
    bool capsLock;
    bool numLock;
};

// The characters of the console's own keymap (loadkeys), for the keys below 128: 0 where the
// key types no ASCII character.
struct ConsoleKeymap {
    uint8_t plain[128];
    uint8_t shifted[128];
    bool letter[128];  // Caps Lock shifts it
};

int evdevTranslate(EvdevKeyState &state, uint16_t code, int32_t value, uint8_t bytes[2],
                   const ConsoleKeymap *keymap = nullptr);
// One EV_KEY event (value 1 pressed, 2 repeated, 0 released): the modifiers followed, and the
// bytes of a key press, its character from the keymap where one is given, else on a US
// layout; 0 for a key that gives nothing.
bool evdevConsoleKeymap(int terminal, ConsoleKeymap &keymap);
// The keymap of the console that terminal is (KDGKBENT); false where it is none.

int evdevKeyboardsOpen(std::string &why, const ConsoleKeymap *keymap);
// Opens every device that has the keys of a keyboard, their characters from keymap (nullptr: a
// US layout); the count, with why there is none (no device, or none readable: the input group).
void evdevKeyboardsPump(std::vector<DisplayKey> &keys);
// Reads what the keyboards have without waiting: the keys typed are appended to keys.
void evdevKeyboardsClose();

#endif
