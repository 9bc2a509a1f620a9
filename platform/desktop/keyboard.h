// SDL's key events as the bytes a DOS program reads (keyboard_sdl.cpp).
#ifndef PLATFORM_DESKTOP_KEYBOARD_H
#define PLATFORM_DESKTOP_KEYBOARD_H

#include <stdint.h>

int translateKeyDown(int32_t keycode, uint16_t modifiers, uint8_t bytes[2]);
// The bytes a DOS program reads for a key without text (Escape 27, Enter 13, an extended key
// 0 and its PC scan code); 0 for keys whose text comes as a text event, or that give nothing.
int translateText(const char *utf8, uint8_t bytes[2]);
// A typed character: its ASCII byte, or nothing for a character outside ASCII.

#endif
