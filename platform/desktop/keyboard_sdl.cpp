// Key presses of the SDL window as the bytes a DOS program reads from the BIOS keyboard buffer.
//
//  [X] Typed characters (text events, so the desktop's layout holds): their ASCII byte
//  [X] Escape 27, Enter 13, Backspace 8, Tab 9, Ctrl+letter 1 to 26
//  [X] Extended keys: 0, then the PC scan code (F1..F12 with Shift/Ctrl/Alt, cursor block,
//      the keypad's cursor keys while Num Lock is off)
#include "platform/desktop/keyboard.h"

#include <SDL.h>

namespace {
const uint8_t Escape = 27;
const uint8_t Enter = 13;
const uint8_t Backspace = 8;
const uint8_t Tab = 9;

struct ExtendedKey {
    SDL_Keycode keycode;
    uint8_t plain;
    uint8_t shift;
    uint8_t control;
    uint8_t alt;
};

// PC keyboard BIOS scan codes of the extended keys (0 in the first byte).
const ExtendedKey extendedKeys[] = {
    {SDLK_F1, 0x3B, 0x54, 0x5E, 0x68},     {SDLK_F2, 0x3C, 0x55, 0x5F, 0x69},
    {SDLK_F3, 0x3D, 0x56, 0x60, 0x6A},     {SDLK_F4, 0x3E, 0x57, 0x61, 0x6B},
    {SDLK_F5, 0x3F, 0x58, 0x62, 0x6C},     {SDLK_F6, 0x40, 0x59, 0x63, 0x6D},
    {SDLK_F7, 0x41, 0x5A, 0x64, 0x6E},     {SDLK_F8, 0x42, 0x5B, 0x65, 0x6F},
    {SDLK_F9, 0x43, 0x5C, 0x66, 0x70},     {SDLK_F10, 0x44, 0x5D, 0x67, 0x71},
    {SDLK_F11, 0x85, 0x87, 0x89, 0x8B},    {SDLK_F12, 0x86, 0x88, 0x8A, 0x8C},
    {SDLK_HOME, 0x47, 0x47, 0x77, 0x97},   {SDLK_UP, 0x48, 0x48, 0x8D, 0x98},
    {SDLK_PAGEUP, 0x49, 0x49, 0x84, 0x99}, {SDLK_LEFT, 0x4B, 0x4B, 0x73, 0x9B},
    {SDLK_RIGHT, 0x4D, 0x4D, 0x74, 0x9D},  {SDLK_END, 0x4F, 0x4F, 0x75, 0x9F},
    {SDLK_DOWN, 0x50, 0x50, 0x91, 0xA0},   {SDLK_PAGEDOWN, 0x51, 0x51, 0x76, 0xA1},
    {SDLK_INSERT, 0x52, 0x52, 0x92, 0xA2}, {SDLK_DELETE, 0x53, 0x53, 0x93, 0xA3},
};

// The keypad's keys while Num Lock is off: the cursor block's codes.
struct KeypadKey {
    SDL_Keycode keypad;
    SDL_Keycode cursor;
};
const KeypadKey keypadKeys[] = {
    {SDLK_KP_7, SDLK_HOME},        {SDLK_KP_8, SDLK_UP},       {SDLK_KP_9, SDLK_PAGEUP},
    {SDLK_KP_4, SDLK_LEFT},        {SDLK_KP_6, SDLK_RIGHT},    {SDLK_KP_1, SDLK_END},
    {SDLK_KP_2, SDLK_DOWN},        {SDLK_KP_3, SDLK_PAGEDOWN}, {SDLK_KP_0, SDLK_INSERT},
    {SDLK_KP_PERIOD, SDLK_DELETE},
};

int extended(uint8_t scanCode, uint8_t bytes[2]) {
    bytes[0] = 0;
    bytes[1] = scanCode;
    return 2;
}
}  // namespace

int translateKeyDown(int32_t keycode, uint16_t modifiers, uint8_t bytes[2]) {
    bool shift = (modifiers & KMOD_SHIFT) != 0;
    bool control = (modifiers & KMOD_CTRL) != 0;
    bool alt = (modifiers & KMOD_ALT) != 0;
    if ((modifiers & KMOD_NUM) == 0) {
        for (const KeypadKey &key : keypadKeys) {
            if (key.keypad == keycode) {
                keycode = key.cursor;
            }
        }
    }
    for (const ExtendedKey &key : extendedKeys) {
        if (key.keycode == keycode) {
            uint8_t code = alt ? key.alt : control ? key.control : shift ? key.shift : key.plain;
            return extended(code, bytes);
        }
    }
    switch (keycode) {
        case SDLK_ESCAPE:
            bytes[0] = Escape;
            return 1;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            bytes[0] = Enter;
            return 1;
        case SDLK_BACKSPACE:
            bytes[0] = Backspace;
            return 1;
        case SDLK_TAB:
            if (shift) {
                return extended(0x0F, bytes);
            }
            bytes[0] = Tab;
            return 1;
        default:
            break;
    }
    if (control && !alt && keycode >= SDLK_a && keycode <= SDLK_z) {
        bytes[0] = static_cast<uint8_t>(keycode - SDLK_a + 1);
        return 1;
    }
    return 0;
}

int translateText(const char *utf8, uint8_t bytes[2]) {
    uint8_t first = static_cast<uint8_t>(utf8[0]);
    // one character per event; a control character or one beyond ASCII gives nothing
    if (first < 0x20 || first > 0x7E || utf8[1] != 0) {
        return 0;
    }
    bytes[0] = first;
    return 1;
}
