// The console's own display, apart from the device: the modes it chooses, the rate of a mode's
// timings, when page flips count as paced by the vertical blank, and evdev's keys as the bytes
// a DOS program reads.
#ifdef PATREV_KMS
#include <gtest/gtest.h>
#include <linux/input.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/posix/keyboard_evdev.h"
#include "platform/posix/kms_modes.h"

namespace {

// DMT and CEA timings as connectors list them.
KmsMode mode(uint16_t width, uint16_t height, uint32_t clockKhz, uint16_t htotal, uint16_t vtotal,
             bool preferred = false, bool interlaced = false) {
    KmsMode m = {};
    m.width = width;
    m.height = height;
    m.clockKhz = clockKhz;
    m.htotal = htotal;
    m.vtotal = vtotal;
    m.preferred = preferred;
    m.interlaced = interlaced;
    // Rounds to whole hertz: 25175 kHz over 800 x 525 is 59.94, stored as 60. Interlacing is not
    // counted, so the 1080i case stores 30 while its expected rate is 60000 mHz; a rate read from
    // this field would fail there.
    m.vrefresh = static_cast<uint32_t>(clockKhz * 1000.0 / htotal / vtotal + 0.5);
    return m;
}

TEST(KmsModes, RateComesFromTheTimingsNotTheRoundedFigure) {
    // 12587 kHz over 400 x 262 is 120.105 Hz; drawing each line twice halves that to the 60052 mHz
    // expected below.
    KmsMode doubleScan = mode(320, 240, 12587, 400, 262);
    doubleScan.doubleScan = true;
    // With clock and totals at zero there is no rate to compute, so the 72 set by hand is the only
    // possible source of the expected 72000.
    KmsMode noTimings = mode(640, 480, 0, 0, 0);
    noTimings.vrefresh = 72;
    const std::pair<KmsMode, uint32_t> cases[] = {
        {mode(640, 480, 25175, 800, 525), 59940},                   // DMT 640x480, "60 Hz"
        {mode(800, 600, 49500, 1056, 625), 75000},                  // DMT 800x600 at 75
        {mode(1920, 1080, 74250, 2200, 1125, false, true), 60000},  // 1080i: two fields a frame
        {doubleScan, 60052},  // each line twice: half the line rate
        {noTimings, 72000},   // only the driver's figure to go by
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kmsModeMilliHz(c.first), c.second) << c.first.width << "x" << c.first.height;
    }
}

// The chosen value is an index into the list, and so is the wish's last field, the mode the
// console is in, with -1 for none. Reordering or inserting modes therefore shifts both the wishes
// and the expected results.
TEST(KmsModes, ChoosesTheImagesSizeAtTheRateInForce) {
    const std::vector<KmsMode> modes = {
        mode(1024, 768, 65000, 1344, 806, true),        // 0: 60.00 Hz, the monitor's preferred
        mode(1024, 768, 78750, 1312, 800),              // 1: 75.03 Hz
        mode(640, 480, 25175, 800, 525),                // 2: 59.94 Hz
        mode(640, 480, 31500, 840, 500),                // 3: 75.00 Hz
        mode(640, 480, 36000, 832, 509),                // 4: 85.01 Hz
        mode(800, 600, 40000, 1056, 628, false, true),  // 5: interlaced only
    };
    struct Case {
        const char *what;
        KmsModeWish wish;
        int32_t chosen;
    };
    // A rate asked for outranks the console's: with the console at index 1 (75.03 Hz), a wish of 0
    // takes the 75.00 Hz mode, while 60 takes 59.94 Hz. Without either, the preferred mode wins
    // even over a faster one of its size: index 0 at 60.00 Hz beats index 1 at 75.03 Hz. A size or
    // rate that cannot be met gives -1, not a near match.
    const Case cases[] = {
        {"the console's rate kept", {640, 480, 0, 1}, 3},
        {"no console mode: the highest rate", {640, 480, 0, -1}, 4},
        {"no console mode: the preferred one of its size", {1024, 768, 0, -1}, 0},
        {"--display-refresh=60 takes 59.94 Hz", {640, 480, 60, 1}, 2},
        {"--display-refresh=85", {640, 480, 85, 0}, 4},
        {"a rate the size lacks", {640, 480, 100, 0}, -1},
        {"a size only interlaced", {800, 600, 0, -1}, -1},
        {"a size it lacks", {1600, 1200, 0, 0}, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kmsChooseMode(modes, c.wish), c.chosen) << c.what;
    }
    EXPECT_EQ(kmsRatesOfSize(modes, 640, 480), "59.94 Hz, 75.00 Hz, 85.01 Hz");
    // 40000 kHz over 1056 x 628 is 60.32 frames a second, and two fields a frame make 120.63. The
    // mode is listed here although kmsChooseMode does not pick it.
    EXPECT_EQ(kmsRatesOfSize(modes, 800, 600), "120.63 Hz interlaced");
    EXPECT_EQ(kmsRatesOfSize(modes, 1600, 1200), "none");
}

TEST(KmsModes, NativeIsWhatTheConsoleShowsElseThePreferred) {
    const std::vector<KmsMode> modes = {mode(1024, 768, 65000, 1344, 806),
                                        mode(1280, 1024, 108000, 1688, 1066, true)};
    // The console's index wins although the other mode is the preferred one.
    EXPECT_EQ(kmsNativeMode(modes, 0), 0);
    EXPECT_EQ(kmsNativeMode(modes, -1), 1);
    // With no console mode and none marked preferred, the first entry is taken; an empty list
    // gives -1.
    EXPECT_EQ(kmsNativeMode({mode(800, 600, 40000, 1056, 628)}, -1), 0);
    EXPECT_EQ(kmsNativeMode({}, -1), -1);
}

// Two conditions must hold: the sequence has moved on from its first value, and the mean time per
// flip is not far below the mode's period. Slower than the period is fine: 12 periods over 6 flips
// is 33.33 ms each and still paced.
TEST(KmsModes, FlipsArePacedOnlyWithAMovingCounterAndMostOfAPeriod) {
    struct Case {
        const char *what;
        int64_t lastNs;
        uint32_t lastSequence;
        bool paced;
        const char *why;
    };
    // six flips from 0 ns and sequence 100, a 60 Hz mode
    const Case cases[] = {
        {"a real vertical blank", 6 * 16666667, 106, true, ""},
        {"every other retrace is still paced", 12 * 16666667, 112, true, ""},
        {"QEMU: counter at 0, flips unpaced", 6 * 300000, 100, false,
         "the vblank sequence stayed at 100 over 6 flips"},
        {"a counter that moves, flips that do not wait", 6 * 2000000, 106, false,
         "flips completed every 2.00 ms of a 16.67 ms period"},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(kmsFlipsPaced(0, 100, c.lastNs, c.lastSequence, 6, 60000, why), c.paced)
            << c.what;
        EXPECT_EQ(why, c.why) << c.what;
    }
}

struct KeyEvent {
    uint16_t code;
    int32_t value;  // 1 pressed, 2 repeated, 0 released
};

// Feeds the events through evdevTranslate in order and joins the bytes. The state is passed by
// value, so modifiers and locks carry from one event to the next within a case but do not leak
// into the caller's copy. A null keymap leaves the translation to its built-in layout.
std::vector<uint8_t> typed(EvdevKeyState state, const std::vector<KeyEvent> &events,
                           const ConsoleKeymap *keymap = nullptr) {
    std::vector<uint8_t> bytes;
    for (const KeyEvent &event : events) {
        // Two bytes are the most one event yields: a 0 and then a scan code for function and
        // cursor keys. Ordinary characters take one byte, and a count of 0 appends nothing.
        uint8_t out[2];
        int count = evdevTranslate(state, event.code, event.value, out, keymap);
        bytes.insert(bytes.end(), out, out + count);
    }
    return bytes;
}

TEST(EvdevKeys, KeysGiveTheBytesADosProgramReads) {
    const EvdevKeyState plain = {};
    EvdevKeyState numLock = {};
    numLock.numLock = true;
    struct Case {
        const char *what;
        EvdevKeyState state;
        std::vector<KeyEvent> events;
        std::vector<uint8_t> bytes;
    };
    // Locks toggle on the press and ignore the release, whereas Shift, Ctrl and Alt last until
    // released. In the Caps Lock case the first B gives 'B', and Shift then reverses it to 'b'.
    // The function key case has to release Shift before pressing Alt, so that F12 is read with Alt
    // alone and gives 0x8C.
    const Case cases[] = {
        {"a letter, pressed and released", plain, {{KEY_A, 1}, {KEY_A, 0}}, {'a'}},
        {"held: the repeats type it again",
         plain,
         {{KEY_R, 1}, {KEY_R, 2}, {KEY_R, 0}},
         {'r', 'r'}},
        {"Shift",
         plain,
         {{KEY_LEFTSHIFT, 1}, {KEY_A, 1}, {KEY_LEFTSHIFT, 0}, {KEY_A, 1}},
         {'A', 'a'}},
        {"Caps Lock, and Shift under it",
         plain,
         {{KEY_CAPSLOCK, 1}, {KEY_CAPSLOCK, 0}, {KEY_B, 1}, {KEY_RIGHTSHIFT, 1}, {KEY_B, 1}},
         {'B', 'b'}},
        {"+ on the main block and the keypad",
         plain,
         {{KEY_LEFTSHIFT, 1}, {KEY_EQUAL, 1}, {KEY_LEFTSHIFT, 0}, {KEY_KPPLUS, 1}, {KEY_MINUS, 1}},
         {'+', '+', '-'}},
        {"digits and space", plain, {{KEY_1, 1}, {KEY_0, 1}, {KEY_SPACE, 1}}, {'1', '0', ' '}},
        {"Escape, Enter, Backspace, Tab",
         plain,
         {{KEY_ESC, 1}, {KEY_ENTER, 1}, {KEY_KPENTER, 1}, {KEY_BACKSPACE, 1}, {KEY_TAB, 1}},
         {27, 13, 13, 8, 9}},
        {"Ctrl+C is byte 3, not a letter", plain, {{KEY_LEFTCTRL, 1}, {KEY_C, 1}}, {3}},
        {"F1, Shift+F1, Alt+F12",
         plain,
         {{KEY_F1, 1},
          {KEY_LEFTSHIFT, 1},
          {KEY_F1, 1},
          {KEY_LEFTSHIFT, 0},
          {KEY_LEFTALT, 1},
          {KEY_F12, 1}},
         {0, 0x3B, 0, 0x54, 0, 0x8C}},
        {"cursor keys", plain, {{KEY_UP, 1}, {KEY_PAGEDOWN, 1}}, {0, 0x48, 0, 0x51}},
        {"the keypad without Num Lock: cursor keys",
         plain,
         {{KEY_KP8, 1}, {KEY_KP0, 1}},
         {0, 0x48, 0, 0x52}},
        {"the keypad with Num Lock: digits", numLock, {{KEY_KP8, 1}, {KEY_KPDOT, 1}}, {'8', '.'}},
        {"Num Lock pressed turns the digits off",
         numLock,
         {{KEY_NUMLOCK, 1}, {KEY_NUMLOCK, 0}, {KEY_KP8, 1}},
         {0, 0x48}},
        {"modifiers alone and keys without a byte give nothing",
         plain,
         {{KEY_LEFTSHIFT, 1}, {KEY_LEFTSHIFT, 0}, {KEY_LEFTMETA, 1}, {KEY_VOLUMEUP, 1}},
         {}},
        {"Alt with a character gives nothing", plain, {{KEY_LEFTALT, 1}, {KEY_SLASH, 1}}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(typed(c.state, c.events), c.bytes) << c.what;
    }
}

TEST(EvdevKeys, TheConsolesKeymapGivesTheCharacters) {
    // a German console: + and - on keys of their own, Y and Z swapped
    ConsoleKeymap german = {};
    // Entries are indexed by evdev key code, which names a position on the keyboard and not the
    // character printed there. Codes not set here stay 0, which means no character; the semicolon
    // case depends on that.
    auto key = [&german](uint16_t code, char plain, char shifted, bool letter) {
        german.plain[code] = static_cast<uint8_t>(plain);
        german.shifted[code] = static_cast<uint8_t>(shifted);
        german.letter[code] = letter;
    };
    key(KEY_RIGHTBRACE, '+', '*', false);
    key(KEY_SLASH, '-', '_', false);
    key(KEY_Y, 'z', 'Z', true);
    key(KEY_Z, 'y', 'Y', true);
    key(KEY_1, '1', '!', false);
    EvdevKeyState capsLock = {};
    capsLock.capsLock = true;
    EvdevKeyState numLock = {};
    numLock.numLock = true;
    struct Case {
        const char *what;
        EvdevKeyState state;
        std::vector<KeyEvent> events;
        std::vector<uint8_t> bytes;
    };
    // KEY_C, KEY_ESC and the keypad codes have no entry in this keymap, so their expected bytes
    // can only come from outside it. Caps Lock acts through the letter flag: KEY_Y gives 'Z', but
    // KEY_1 stays '1'.
    const Case cases[] = {
        {"+ and - where the console has them",
         {},
         {{KEY_RIGHTBRACE, 1}, {KEY_SLASH, 1}},
         {'+', '-'}},
        {"Shift takes the shifted table",
         {},
         {{KEY_LEFTSHIFT, 1}, {KEY_RIGHTBRACE, 1}, {KEY_1, 1}},
         {'*', '!'}},
        {"letters swapped, Caps Lock on letters only",
         capsLock,
         {{KEY_Y, 1}, {KEY_Z, 1}, {KEY_1, 1}},
         {'Z', 'Y', '1'}},
        {"a key the keymap gives no ASCII to types nothing", {}, {{KEY_SEMICOLON, 1}}, {}},
        {"Escape, F1 and Ctrl+letter keep their bytes",
         {},
         {{KEY_ESC, 1}, {KEY_F1, 1}, {KEY_LEFTCTRL, 1}, {KEY_C, 1}},
         {27, 0, 0x3B, 3}},
        {"the keypad follows Num Lock, not the keymap",
         numLock,
         {{KEY_KP1, 1}, {KEY_KPPLUS, 1}, {KEY_KPMINUS, 1}},
         {'1', '+', '-'}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(typed(c.state, c.events, &german), c.bytes) << c.what;
    }
}

}  // namespace
#endif
