// The BIOS keyboard buffer and the DOS-style unechoed byte read on top of it.
//
//  [X] 16-bit key words: ASCII in the low byte, scan code in the high byte
//  [X] 15 keys, as the BIOS's 16-slot ring holds; further keys are dropped
//  [X] An extended key (ASCII 0) reads as 0, then its scan code at the next read
//  [ ] Shift states, typematic repeat, the keyboard controller's ports
#ifndef PLATFORM_DEVICES_KEYBOARD_QUEUE_H
#define PLATFORM_DEVICES_KEYBOARD_QUEUE_H

#include <stdint.h>

const uint16_t KEYBOARD_QUEUE_KEYS = 15;

struct KeyboardQueue {
    uint16_t keys[KEYBOARD_QUEUE_KEYS];
    uint16_t head;  // oldest key
    uint16_t count;
    bool pendingScanCode;  // the second byte of an extended key waits
    uint8_t scanCode;
    uint32_t dropped;
};

void keyboardReset(KeyboardQueue &queue);

bool keyboardPushKey(KeyboardQueue &queue, uint16_t keyWord);
// Queues a key word; false (and the key dropped) when 15 keys wait already.

uint16_t keyboardKeyWordFor(uint8_t ascii);
// The key word a plain key of that ASCII code gives on a US keyboard (scan code 0 if unknown).

bool keyboardByteAvailable(const KeyboardQueue &queue);
// True when a byte can be read: a queued key or the scan code of an extended key.

int16_t keyboardReadByte(KeyboardQueue &queue);
// The next byte, 0 to 255, or -1 when nothing waits.

#endif
