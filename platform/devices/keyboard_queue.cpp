// The BIOS keyboard buffer and the DOS-style byte read.
#include "platform/devices/keyboard_queue.h"

namespace {
// Scan codes of a US keyboard for ASCII 20h to 7Eh (a shifted character gives its key's code).
const uint8_t PrintableScanCodes[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29};
const uint8_t AsciiEscape = 0x1B;
const uint8_t AsciiReturn = 0x0D;
const uint8_t AsciiBackspace = 0x08;
const uint8_t AsciiTab = 0x09;
}  // namespace

void keyboardReset(KeyboardQueue &queue) {
    queue = KeyboardQueue{};
}

bool keyboardPushKey(KeyboardQueue &queue, uint16_t keyWord) {
    if (queue.count >= KEYBOARD_QUEUE_KEYS) {
        ++queue.dropped;
        return false;
    }
    queue.keys[(queue.head + queue.count) % KEYBOARD_QUEUE_KEYS] = keyWord;
    ++queue.count;
    return true;
}

uint16_t keyboardKeyWordFor(uint8_t ascii) {
    uint8_t scan = 0;
    if (ascii >= 0x20 && ascii < 0x7F) {
        scan = PrintableScanCodes[ascii - 0x20];
    } else if (ascii == AsciiEscape) {
        scan = 0x01;
    } else if (ascii == AsciiReturn) {
        scan = 0x1C;
    } else if (ascii == AsciiBackspace) {
        scan = 0x0E;
    } else if (ascii == AsciiTab) {
        scan = 0x0F;
    }
    return static_cast<uint16_t>((scan << 8) | ascii);
}

bool keyboardByteAvailable(const KeyboardQueue &queue) {
    return queue.pendingScanCode || queue.count > 0;
}

int16_t keyboardReadByte(KeyboardQueue &queue) {
    if (queue.pendingScanCode) {
        queue.pendingScanCode = false;
        return queue.scanCode;
    }
    if (queue.count == 0) {
        return -1;
    }
    const uint16_t key = queue.keys[queue.head];
    queue.head = static_cast<uint16_t>((queue.head + 1) % KEYBOARD_QUEUE_KEYS);
    --queue.count;
    const uint8_t ascii = static_cast<uint8_t>(key & 0xFF);
    if (ascii == 0) {
        queue.pendingScanCode = true;
        queue.scanCode = static_cast<uint8_t>(key >> 8);
    }
    return ascii;
}
