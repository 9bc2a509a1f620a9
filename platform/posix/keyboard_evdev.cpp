// The console's keyboards read straight from evdev: under KMS no display server delivers keys,
// and the terminal would give the DOS program's extended keys only as escape sequences.
//
//  [X] Every keyboard at the time the display opens, and one plugged in during the run; one
//      going away is said once and dropped
//  [X] Typed characters by the console's own keymap (loadkeys) where patrev runs on a console,
//      else by a US layout; Shift, Caps Lock, Ctrl, Alt and Num Lock followed
#include "platform/posix/keyboard_evdev.h"

#include <SDL.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <linux/keyboard.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

#include "platform/desktop/keyboard.h"
#include "platform/desktop/notices.h"
#include "platform/desktop/run_events.h"

namespace {
// One key code with its character without and with Shift; Caps Lock plays no part in these.
struct TextKey {
    uint16_t code;
    char plain;
    char shifted;
};

// The keys that type a character on a US layout.
const TextKey textKeys[] = {
    {KEY_1, '1', '!'},           {KEY_2, '2', '@'},          {KEY_3, '3', '#'},
    {KEY_4, '4', '$'},           {KEY_5, '5', '%'},          {KEY_6, '6', '^'},
    {KEY_7, '7', '&'},           {KEY_8, '8', '*'},          {KEY_9, '9', '('},
    {KEY_0, '0', ')'},           {KEY_MINUS, '-', '_'},      {KEY_EQUAL, '=', '+'},
    {KEY_LEFTBRACE, '[', '{'},   {KEY_RIGHTBRACE, ']', '}'}, {KEY_SEMICOLON, ';', ':'},
    {KEY_APOSTROPHE, '\'', '"'}, {KEY_GRAVE, '`', '~'},      {KEY_BACKSLASH, '\\', '|'},
    {KEY_COMMA, ',', '<'},       {KEY_DOT, '.', '>'},        {KEY_SLASH, '/', '?'},
    {KEY_SPACE, ' ', ' '},       {KEY_KPASTERISK, '*', '*'}, {KEY_KPMINUS, '-', '-'},
    {KEY_KPPLUS, '+', '+'},      {KEY_KPSLASH, '/', '/'},
};

// In alphabet order, because evdevTranslate turns the index into the character: KEY_C at index 2
// gives 'a' + 2, which is 'c'. The evdev codes follow the keyboard's rows, so they cannot be used
// for that sum.
const uint16_t letterKeys[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                 KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                 KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};

// Pairs an evdev code with the SDL keycode that translateKeyDown takes, so these keys go through
// the same translation as SDL's.
struct NamedKey {
    uint16_t code;
    SDL_Keycode keycode;
};

// The keys without text, by the names keyboard.h translates.
const NamedKey namedKeys[] = {
    {KEY_ESC, SDLK_ESCAPE},
    {KEY_ENTER, SDLK_RETURN},
    {KEY_KPENTER, SDLK_KP_ENTER},
    {KEY_BACKSPACE, SDLK_BACKSPACE},
    {KEY_TAB, SDLK_TAB},
    {KEY_F1, SDLK_F1},
    {KEY_F2, SDLK_F2},
    {KEY_F3, SDLK_F3},
    {KEY_F4, SDLK_F4},
    {KEY_F5, SDLK_F5},
    {KEY_F6, SDLK_F6},
    {KEY_F7, SDLK_F7},
    {KEY_F8, SDLK_F8},
    {KEY_F9, SDLK_F9},
    {KEY_F10, SDLK_F10},
    {KEY_F11, SDLK_F11},
    {KEY_F12, SDLK_F12},
    {KEY_HOME, SDLK_HOME},
    {KEY_UP, SDLK_UP},
    {KEY_PAGEUP, SDLK_PAGEUP},
    {KEY_LEFT, SDLK_LEFT},
    {KEY_RIGHT, SDLK_RIGHT},
    {KEY_END, SDLK_END},
    {KEY_DOWN, SDLK_DOWN},
    {KEY_PAGEDOWN, SDLK_PAGEDOWN},
    {KEY_INSERT, SDLK_INSERT},
    {KEY_DELETE, SDLK_DELETE},
    {KEY_KP7, SDLK_KP_7},
    {KEY_KP8, SDLK_KP_8},
    {KEY_KP9, SDLK_KP_9},
    {KEY_KP4, SDLK_KP_4},
    {KEY_KP6, SDLK_KP_6},
    {KEY_KP1, SDLK_KP_1},
    {KEY_KP2, SDLK_KP_2},
    {KEY_KP3, SDLK_KP_3},
    {KEY_KP0, SDLK_KP_0},
    {KEY_KPDOT, SDLK_KP_PERIOD},
};

// With Num Lock on the keypad types digits.
const TextKey keypadDigits[] = {
    {KEY_KP0, '0', '0'}, {KEY_KP1, '1', '1'}, {KEY_KP2, '2', '2'},   {KEY_KP3, '3', '3'},
    {KEY_KP4, '4', '4'}, {KEY_KP5, '5', '5'}, {KEY_KP6, '6', '6'},   {KEY_KP7, '7', '7'},
    {KEY_KP8, '8', '8'}, {KEY_KP9, '9', '9'}, {KEY_KPDOT, '.', '.'},
};

// The keypad's keys are the keymap's own kind (KT_PAD): their characters are the same on
// every layout.
bool isKeypad(uint16_t code) {
    // The operator keys stand in textKeys, not in keypadDigits, so they are named here one by one.
    if (code == KEY_KPPLUS || code == KEY_KPMINUS || code == KEY_KPASTERISK ||
        code == KEY_KPSLASH) {
        return true;
    }
    for (const TextKey &key : keypadDigits) {
        if (key.code == code) {
            return true;
        }
    }
    return false;
}

// True for a key that must go to translateKeyDown. evdevTranslate asks this before it uses the
// keymap, so Enter, Tab or Escape are not looked up there as characters.
bool isNamed(uint16_t code) {
    for (const NamedKey &key : namedKeys) {
        if (key.code == code) {
            return true;
        }
    }
    return false;
}

// Records a modifier's state and returns true when code was one. Left and right are kept apart, so
// that letting go of one Shift while the other is still held leaves Shift on.
bool followModifier(EvdevKeyState &state, uint16_t code, bool down) {
    switch (code) {
        case KEY_LEFTSHIFT:
            state.leftShift = down;
            return true;
        case KEY_RIGHTSHIFT:
            state.rightShift = down;
            return true;
        case KEY_LEFTCTRL:
            state.leftControl = down;
            return true;
        case KEY_RIGHTCTRL:
            state.rightControl = down;
            return true;
        case KEY_LEFTALT:
            state.leftAlt = down;
            return true;
        case KEY_RIGHTALT:
            state.rightAlt = down;
            return true;
        default:
            return false;
    }
}

}  // namespace

// Tries the sources in a fixed order: modifiers, locks, the keymap, letters, keypad digits, named
// keys, then the US text keys. The first that knows the key decides. Returns how many of bytes
// were filled.
int evdevTranslate(EvdevKeyState &state, uint16_t code, int32_t value, uint8_t bytes[2],
                   const ConsoleKeymap *keymap) {
    // A repeat (2) counts as held, like a press (1).
    bool down = value != 0;
    if (followModifier(state, code, down)) {
        return 0;
    }
    // Releases matter only to the modifiers, which are already followed above.
    if (value == 0) {
        return 0;
    }
    // Only the press toggles: a repeat of a held Caps Lock would otherwise switch it back and
    // forth.
    if (value == 1 && code == KEY_CAPSLOCK) {
        state.capsLock = !state.capsLock;
        return 0;
    }
    if (value == 1 && code == KEY_NUMLOCK) {
        state.numLock = !state.numLock;
        return 0;
    }
    bool shift = state.leftShift || state.rightShift;
    bool control = state.leftControl || state.rightControl;
    bool alt = state.leftAlt || state.rightAlt;
    // Either side is reported as the left one, so translateKeyDown sees one flag for each
    // modifier.
    uint16_t modifiers =
        static_cast<uint16_t>((shift ? KMOD_LSHIFT : 0) | (control ? KMOD_LCTRL : 0) |
                              (alt ? KMOD_LALT : 0) | (state.numLock ? KMOD_NUM : 0));
    // where the console's keymap says, it alone gives the character: nothing for a key it gives
    // none in ASCII (an umlaut), never the US layout's
    if (keymap != nullptr && code < 128 && !control && !alt && !isKeypad(code) && !isNamed(code)) {
        // Shift and Caps Lock cancel each other on a letter: both on gives the plain character. On
        // a key that is no letter Caps Lock counts for nothing, so with it on the key for '1'
        // still gives '1'.
        bool upper = shift != (state.capsLock && keymap->letter[code]);
        bytes[0] = upper ? keymap->shifted[code] : keymap->plain[code];
        return bytes[0] != 0 ? 1 : 0;
    }
    for (int i = 0; i < 26; ++i) {
        if (letterKeys[i] == code) {
            // Ctrl and Alt combinations skip the keymap above, so the letter here is the one at
            // the key's US position, whatever layout is loaded.
            if (control || alt) {
                return translateKeyDown(SDLK_a + i, modifiers, bytes);
            }
            bytes[0] = static_cast<uint8_t>((shift != state.capsLock ? 'A' : 'a') + i);
            return 1;
        }
    }
    // This must come before namedKeys, which holds most of the same codes: with Num Lock on
    // KEY_KP7 gives '7', with it off SDLK_KP_7 is translated. KEY_KP5 has no named entry and gives
    // nothing with Num Lock off.
    if (state.numLock) {
        for (const TextKey &key : keypadDigits) {
            if (key.code == code) {
                bytes[0] = static_cast<uint8_t>(key.plain);
                return 1;
            }
        }
    }
    for (const NamedKey &key : namedKeys) {
        if (key.code == code) {
            return translateKeyDown(key.keycode, modifiers, bytes);
        }
    }
    // The text keys have no Ctrl or Alt form here, so such a combination types nothing rather than
    // the bare character.
    if (control || alt) {
        return 0;
    }
    for (const TextKey &key : textKeys) {
        if (key.code == code) {
            bytes[0] = static_cast<uint8_t>(shift ? key.shifted : key.plain);
            return 1;
        }
    }
    return 0;
}

namespace {
// One state for all keyboards together: Shift held on one shifts a letter typed on another.
// evdevKeyboardsOpen clears it.
EvdevKeyState keyState = {};

// The kernel fills these bitmaps as arrays of unsigned long. With 64-bit longs, bit 70 is bit 6 of
// word 1.
bool hasBit(const unsigned long *bits, unsigned bit) {
    const unsigned perLong = 8 * sizeof(unsigned long);
    return (bits[bit / perLong] >> (bit % perLong)) & 1UL;
}

// A keyboard has Escape and the letters; a mouse, a power button or a lid switch has not.
bool isKeyboard(int fd) {
    // The division rounds down, so the extra word is what makes room for KEY_MAX itself.
    unsigned long keys[KEY_MAX / (8 * sizeof(unsigned long)) + 1] = {};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0) {
        return false;
    }
    return hasBit(keys, KEY_ESC) && hasBit(keys, KEY_A) && hasBit(keys, KEY_ENTER);
}

// Starts the locks from the keyboard's lights, since a lock switched on earlier sends no event
// now. If the lights cannot be read, the state stays as it was.
void takeLocks(int fd) {
    unsigned long leds[LED_MAX / (8 * sizeof(unsigned long)) + 1] = {};
    if (ioctl(fd, EVIOCGLED(sizeof leds), leds) >= 0) {
        keyState.numLock = hasBit(leds, LED_NUML);
        keyState.capsLock = hasBit(leds, LED_CAPSL);
    }
}
}  // namespace

// Asks the console for the plain and the shifted entry of each of the 128 keys. On false the
// keymap may be untouched or partly filled, so it is to be used only on true.
bool evdevConsoleKeymap(int terminal, ConsoleKeymap &keymap) {
    int type = 0;
    if (ioctl(terminal, KDGKBTYPE, &type) != 0) {
        return false;  // no console
    }
    keymap = {};
    for (int code = 0; code < 128; ++code) {
        for (int table = 0; table < 2; ++table) {
            kbentry entry = {};
            entry.kb_table = static_cast<unsigned char>(table == 0 ? K_NORMTAB : K_SHIFTTAB);
            entry.kb_index = static_cast<unsigned char>(code);
            if (ioctl(terminal, KDGKBENT, &entry) != 0) {
                return false;
            }
            // An entry holds its kind in the high byte and its value in the low one: 0x0B61 is
            // KT_LETTER with 0x61, an 'a'.
            unsigned kind = KTYP(entry.kb_value);
            unsigned value = KVAL(entry.kb_value);
            if ((kind != KT_LATIN && kind != KT_LETTER) || value < 0x20 || value > 0x7E) {
                continue;  // a function, a dead key, a character beyond ASCII
            }
            (table == 0 ? keymap.plain : keymap.shifted)[code] = static_cast<uint8_t>(value);
            // One of the two tables calling the key a letter is enough, so the second pass must
            // not clear what the first found.
            keymap.letter[code] = keymap.letter[code] || kind == KT_LETTER;
        }
    }
    return true;
}

namespace {
// fd is owned by the entry's place in open_: whoever removes the entry closes it first.
struct Keyboard {
    int fd;
    std::string path;
};
std::vector<Keyboard> open_;
// A copy, so the caller's keymap need not outlive evdevKeyboardsOpen. It is used only while
// keymapGiven is true.
ConsoleKeymap consoleKeymap = {};
bool keymapGiven = false;
int watch = -1;  // inotify on /dev/input: a keyboard plugged in during the run

bool isOpen(const std::string &path) {
    for (const Keyboard &keyboard : open_) {
        if (keyboard.path == path) {
            return true;
        }
    }
    return false;
}

// 0 taken, else the errno of its open (0 too for a device that is no keyboard).
int take(const std::string &path) {
    // O_NONBLOCK is what lets evdevKeyboardsPump read until nothing is left without stalling the
    // run.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    if (!isKeyboard(fd)) {
        close(fd);
        // Neither 0 nor an errno: evdevKeyboardsOpen does not report such a device as refused, and
        // takePlugged does not announce it.
        return -1;
    }
    // Only the first keyboard sets the locks. Later ones join a state already followed from key
    // events, which their lights must not overwrite.
    if (open_.empty()) {
        takeLocks(fd);
    }
    open_.push_back({fd, path});
    return 0;
}

// New event devices: udev makes the node, then gives it its group (the attribute change).
void takePlugged() {
    // The events are read in place through a cast, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[4096];
    ssize_t got = 0;
    while ((got = read(watch, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const inotify_event *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // Records vary in length, the name following the header. Stepping on before the checks
            // below keeps a skipped record from being met again.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0 || strncmp(event->name, "event", 5) != 0) {
                continue;
            }
            std::string path = std::string("/dev/input/") + event->name;
            // A node can be reported several times. If its open is refused at creation, the
            // attribute change tries again; once it is taken, isOpen keeps it from being opened
            // twice.
            if (!isOpen(path) && take(path) == 0) {
                hostNotice("keyboard %s plugged in at frame %llu: its keys are taken", path.c_str(),
                           static_cast<unsigned long long>(runFrameNumber()));
                runTellDevice(runFrameNumber(), "keyboard " + path, false, "");
            }
        }
    }
}
}  // namespace

int evdevKeyboardsOpen(std::string &why, const ConsoleKeymap *keymap) {
    // Opening again starts afresh: the old descriptors are closed before the state is cleared.
    evdevKeyboardsClose();
    keyState = {};
    keymapGiven = keymap != nullptr;
    if (keymapGiven) {
        consoleKeymap = *keymap;
    }
    // The watch is set before the folder is read, so a keyboard that appears in between is not
    // missed. Without a watch the run goes on with the keyboards found now.
    watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0 && inotify_add_watch(watch, "/dev/input", IN_CREATE | IN_ATTRIB) < 0) {
        close(watch);
        watch = -1;
    }
    DIR *folder = opendir("/dev/input");
    if (folder == nullptr) {
        why = std::string("/dev/input: ") + strerror(errno);
        return 0;
    }
    std::string refused;
    int devices = 0;
    while (dirent *entry = readdir(folder)) {
        if (strncmp(entry->d_name, "event", 5) != 0) {
            continue;
        }
        ++devices;
        std::string path = std::string("/dev/input/") + entry->d_name;
        int error = take(path);
        // Only the first refusal is kept, and it is told only if no keyboard could be opened at
        // all.
        if (error > 0 && refused.empty()) {
            refused = path + ": " + strerror(error);
        }
    }
    closedir(folder);
    if (open_.empty()) {
        why = !refused.empty() ? refused + " (patrev's user needs the input group)"
              : devices == 0   ? std::string("no input device in /dev/input")
                               : std::string("no keyboard among /dev/input's devices");
    }
    return static_cast<int>(open_.size());
}

// New keyboards are taken first, so their waiting keys are read in the same call. Then each device
// is drained in turn, its events going through evdevTranslate with the shared keyState.
void evdevKeyboardsPump(std::vector<DisplayKey> &keys) {
    if (watch >= 0) {
        takePlugged();
    }
    for (size_t i = 0; i < open_.size();) {
        input_event events[32];
        ssize_t got = read(open_[i].fd, events, sizeof events);
        // ENODEV means the device is gone. Other failures, such as EAGAIN when nothing waits, just
        // move on to the next keyboard.
        if (got < 0 && errno == ENODEV) {
            hostNotice("keyboard %s went away at frame %llu: its keys are no longer read",
                       open_[i].path.c_str(), static_cast<unsigned long long>(runFrameNumber()));
            runTellDevice(runFrameNumber(), "keyboard " + open_[i].path, true, strerror(ENODEV));
            close(open_[i].fd);
            // The next keyboard moves into place i, so i must not advance here.
            open_.erase(open_.begin() + static_cast<long>(i));
            continue;
        }
        // got is in bytes, and negative when the read failed, hence the test before the division
        // into events.
        for (ssize_t k = 0; got > 0 && k < got / static_cast<ssize_t>(sizeof events[0]); ++k) {
            if (events[k].type != EV_KEY) {
                continue;
            }
            DisplayKey key = {};
            key.count = evdevTranslate(keyState, events[k].code, events[k].value, key.bytes,
                                       keymapGiven ? &consoleKeymap : nullptr);
            if (key.count > 0) {
                keys.push_back(key);
            }
        }
        if (got == static_cast<ssize_t>(sizeof events)) {
            continue;  // more waiting
        }
        ++i;
    }
}

// Harmless with nothing open, which evdevKeyboardsOpen relies on for its first call.
void evdevKeyboardsClose() {
    for (const Keyboard &keyboard : open_) {
        close(keyboard.fd);
    }
    open_.clear();
    if (watch >= 0) {
        close(watch);
        watch = -1;
    }
}
