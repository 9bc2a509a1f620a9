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

int evdevTranslate(EvdevKeyState &state, uint16_t code, int32_t value, uint8_t bytes[2]);
// One EV_KEY event (value 1 pressed, 2 repeated, 0 released): the modifiers followed, and the
// bytes of a key press on a US layout; 0 for a key that gives nothing.

int evdevKeyboardsOpen(std::string &why);
// Opens every device that has the keys of a keyboard; the count, with why there is none (no
// device, or none readable: the input group).
void evdevKeyboardsPump(std::vector<DisplayKey> &keys);
// Reads what the keyboards have without waiting: the keys typed are appended to keys.
void evdevKeyboardsClose();

#endif
