// Arbitrary driver files with arbitrary dialogues for crtfxcfg, in memory.
//
// Input: byte 0 holds flags (bit 0: put "2.21" where the table's version slot points; bit 1:
// the file's length cannot be told; bit 2: the file is read-only; bit 3: writes are refused
// from the n-th on, n = byte 3 + 1; bit 4: start from a well-formed file and XOR the file
// bytes into it), bytes 1-2 the file's length (little-endian), byte 3 as said, then the file,
// then standard input.
// Invariants: the program ends with one of its statuses, prints only its own texts and
// numbers, leaves the file's length alone, and changes and writes no byte outside the
// positions that the dialogue's operations name (a shadow reader of the dialogue tells which
// records were opened or configured and whether the override byte was switched).
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "crtfxcfg/crtfxcfg.h"
#include "platform/sim/file_sim.h"
#include "platform/sim/sim.h"

namespace {

const size_t MaxInputBytes = 1200;
const char FileName[] = "crtfx.com";

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

const char refreshQuestion[] =
    "\nMax. refresh rate in Hz\n(I suggest not to use more than 130 even if your monitor could "
    "display it): ";
const char textModeQuestion[] =
    "\nLimit text modes to 100 Hz for 80x60, 70 Hz for 132x??? (y/n)?\n(Choose y if you will "
    "use TXTSYNC.COM): ";

// --- The program's own texts, as its dialogue documents them, and its own failure messages.
const char *const ownTexts[] = {
    "\nChange which mode?\n",
    " 1=640x480,  2=800x600,  3=1024x768, 4=1280x1024, 5=1600x1200, 6=320x240,",
    " 7=512x384,  8=80x60,    9=132x25,  10=132x43,   11=132x50,   12=132x60,",
    "13=400x300, 14=320x200, 15=640x400, 16=1152x864,\n",
    "22=VBE 3+,  23=AutoConfig,           0=Exit)?\n\n",
    "\n",
    "0  Exit\n",
    "1  Horizontal total in pixels       : ",
    "2  Horizontal synchronisation, start: ",
    "3  Horizontal synchronisation, end  : ",
    "4  Vertikal total in pixels         : ",
    "5  Vertikal synchronisation, start  : ",
    "6  Vertikal synchronisation, end    : ",
    "7  Flags                            : ",
    "8  Pixelclock in Hz                 : ",
    "9  Refresh rate in 0.01 Hz          : ",
    "\nEnter a number: ",
    "Horizontal total in pixels       : ",
    "Horizontal synchronisation, start: ",
    "Horizontal synchronisation, end  : ",
    "Vertikal total in pixels         : ",
    "Vertikal synchronisation, start  : ",
    "Vertikal synchronisation, end    : ",
    "Flags                            : ",
    "Pixelclock in Hz                 : ",
    "refresh rate in 0.01 Hz          : ",
    "This will result in a refresh rate of about ",
    " Hz.",
    "This requires a pixelclock of at least ",
    " Hz, set to this value (y/n)? ",
    "\nRefresh rate set to ",
    "This option allows you to enable/disable other frequencies for the supported\n",
    "modes. If it is enabled, every SetMode call will use the frequencies\n",
    "defined in CRTFX.COM. If it is disabled, other applications can set\n",
    "their own frequencies and the ones defined in CRTFx will only be used\n",
    "if the application requests default frequencies. I suggest disabling it.\n",
    "\nNow it is ",
    "enabled.",
    "disabled.",
    "\nc=change, 0=exit: ",
    "\n\n",
    "This option allows you to automatically configure all modes, you just\n",
    "need to enter the max horizontal scan rate and the max refresh rate\n",
    "of your monitor and CRTFXCFG.EXE will use the highest possible rates.\n\n",
    "Max. horiz scan rate in kHz: ",
    refreshQuestion,
    textModeQuestion,
    "\n\nConfiguring...",
    "\nDone.\n\n",
    "\nCannot open crtfx.com!\n",
    "\nWrong version of crtfx.com!\n",
    "\nEnd of input!\n",
    "\nDamaged crtfx.com: it ends before its offset table!\n",
    "\nDamaged crtfx.com: its override byte lies outside the file!\n",
    "\nDamaged crtfx.com: the record of slot ",
    " lies outside the file!\n",
    "\nCannot seek in crtfx.com to offset ",
    "\nCannot read crtfx.com at offset ",
    "\nCannot write crtfx.com at offset ",
    "!\n",
    "\nCannot write crtfx.com!\n",
};

// True when the output splits into the texts above and decimal numbers (texts share their
// line ends, so every way of splitting is tried).
bool onlyOwnTexts(const std::string &out) {
    std::vector<bool> reachable(out.size() + 1, false);
    reachable[0] = true;
    for (size_t i = 0; i < out.size(); ++i) {
        if (!reachable[i]) {
            continue;
        }
        for (const char *text : ownTexts) {
            const size_t length = std::char_traits<char>::length(text);
            if (text[0] == out[i] && out.compare(i, length, text) == 0) {
                reachable[i + length] = true;
            }
        }
        size_t j = i + (out[i] == '-' ? 1 : 0);
        while (j < out.size() && out[j] >= '0' && out[j] <= '9') {
            ++j;
            reachable[j] = true;
        }
    }
    if (!reachable[out.size()]) {
        size_t last = out.size();
        while (last > 0 && !reachable[last]) {
            --last;
        }
        std::fprintf(stderr, "not the program's text after %zu: [%s]\n", last,
                     out.substr(last, 60).c_str());
    }
    return reachable[out.size()];
}

// --- A shadow reader of the dialogue: which records and whether the override byte it names.
struct EndOfInput {};

struct Dialogue {
    const std::string &in;
    size_t pos = 0;
    bool failed = false;
    std::set<int> slots;
    bool toggled = false;

    explicit Dialogue(const std::string &text) : in(text) {}
    int peek() const { return pos < in.size() ? static_cast<uint8_t>(in[pos]) : -1; }
    void take() {
        if (pos < in.size()) {
            ++pos;
        }
    }
    static bool space(int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    static int digit(int c, int base) {
        int v = -1;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        }
        return v < base ? v : -1;
    }
    bool digits(int base, uint32_t &value) {
        if (digit(peek(), base) < 0) {
            return false;
        }
        value = 0;
        while (digit(peek(), base) >= 0) {
            value =
                value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit(peek(), base));
            take();
        }
        return true;
    }
    bool number(uint32_t &value) {
        if (failed) {
            return false;
        }
        while (space(peek())) {
            take();
        }
        if (peek() < 0) {
            throw EndOfInput{};
        }
        bool negative = false;
        if (peek() == '+' || peek() == '-') {
            negative = peek() == '-';
            take();
        }
        bool ok = true;
        if (peek() == '0') {
            take();
            if (peek() == 'x' || peek() == 'X') {
                take();
                ok = digits(16, value);
            } else if (!digits(8, value)) {
                value = 0;
            }
        } else {
            ok = digits(10, value);
        }
        if (!ok) {
            failed = true;
            return false;
        }
        if (negative) {
            value = 0u - value;
        }
        return true;
    }
    bool character(int &c) {
        if (failed) {
            return false;
        }
        while (space(peek())) {
            take();
        }
        if (peek() < 0) {
            throw EndOfInput{};
        }
        c = peek();
        take();
        return true;
    }
    int16_t selection() {
        uint32_t value = 0;
        number(value);
        return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
    }
    void answer(uint32_t &value) {
        bool bad;
        do {
            bad = !number(value);
            failed = false;
            take();
        } while (bad);
    }
    void editor(int slot) {
        int16_t selected = 255;
        while (selected != 0) {
            bool bad;
            do {
                uint32_t value = 0;
                bad = !number(value);
                if (!bad) {
                    selected = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
                }
                failed = false;
                take();
            } while (bad);
            uint32_t field = 0;
            if (selected >= 1 && selected <= 8) {
                number(field);
            } else if (selected == 9) {
                number(field);
                int c = 0;
                character(c);
            }
        }
        slots.insert(slot);
    }
    void run() {
        static const int menuSlots[16] = {10, 11, 12, 14, 15, 6, 8, 0, 1, 2, 3, 4, 7, 5, 9, 13};
        int16_t selected = 255;
        do {
            uint32_t value = 0;
            if (number(value)) {
                selected = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
            } else {
                failed = false;
                take();
            }
            if (selected >= 1 && selected <= 16) {
                editor(menuSlots[selected - 1]);
                selected = 255;
            } else if (selected == 22) {
                int c = 0;
                character(c);
                toggled = toggled || c == 'c' || c == 'C';
                selected = 255;
            } else if (selected == 23) {
                uint32_t scan = 0;
                uint32_t refresh = 0;
                answer(scan);
                answer(refresh);
                if ((refresh & 0xFFFF) > 70) {
                    int c = 0;
                    do {
                        character(c);
                    } while (c != 'y' && c != 'Y' && c != 'n' && c != 'N');
                }
                for (int slot = 0; slot < 16; ++slot) {
                    slots.insert(slot);
                }
                selected = 255;
            }
        } while (selected != 0);
    }
};

// A file of the documented layout: records at 64 + 19 k, version at 400, override byte at 412.
std::vector<uint8_t> wellFormedFile() {
    std::vector<uint8_t> file(512, 0);
    auto word = [&file](size_t at, uint32_t value) {
        file[at] = static_cast<uint8_t>(value & 0xFF);
        file[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    };
    for (int slot = 0; slot < 16; ++slot) {
        const size_t at = 64 + 19 * static_cast<size_t>(slot);
        word(4 + 2 * static_cast<size_t>(slot), static_cast<uint32_t>(at));
        word(at, 800);
        word(at + 6, 525);
    }
    word(4 + 2 * 16, 400);
    word(4 + 2 * 17, 410);
    file[400] = '2';
    file[401] = '.';
    file[402] = '2';
    file[403] = '1';
    return file;
}

uint16_t tableWord(const std::vector<uint8_t> &file, int slot) {
    const size_t at = 4 + 2 * static_cast<size_t>(slot);
    return static_cast<uint16_t>(file[at] | (file[at + 1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size > MaxInputBytes) {
        return 0;
    }
    const uint8_t flags = data[0];
    const size_t fileLength = std::min<size_t>(data[1] | (data[2] << 8), size - 4);
    std::vector<uint8_t> file(data + 4, data + 4 + fileLength);
    const std::string input(reinterpret_cast<const char *>(data + 4 + fileLength),
                            size - 4 - fileLength);
    if ((flags & 0x10) != 0) {
        std::vector<uint8_t> base = wellFormedFile();
        for (size_t i = 0; i < file.size() && i < base.size(); ++i) {
            base[i] ^= file[i];
        }
        file = base;
    }
    if ((flags & 0x01) != 0 && file.size() >= 40) {
        const size_t at = tableWord(file, 16);
        for (size_t i = 0; i < 4 && at + i < file.size(); ++i) {
            file[at + i] = static_cast<uint8_t>("2.21"[i]);
        }
    }
    SimFileFaults faults;
    faults.readOnly = (flags & 0x04) != 0;
    if ((flags & 0x02) != 0) {
        faults.reportSize = true;
        faults.reportedSize = -1;
    }
    if ((flags & 0x08) != 0) {
        faults.refuseWritesFrom = static_cast<uint32_t>(data[3]) + 1;
    }

    SimConfig config;
    config.logPorts = false;
    simReset(config);
    simFileReset();
    simFilePut(FileName, file, faults);
    simSetConsoleInput(input);
    int status = 0;
    try {
        status = crtfxcfgMain();
    } catch (const SimExit &exit) {
        status = exit.status;
    }
    if (status < 0 || status > 5) {
        fail("exit status outside the program's own");
    }
    if (simFileOpenHandles() != 0) {
        fail("the driver file was left open");
    }
    if (!onlyOwnTexts(simConsoleOutput())) {
        std::fprintf(stderr, "output: [%s]\n", simConsoleOutput().c_str());
        fail("output holds text that is not the program's");
    }
    const std::vector<uint8_t> after = simFileBytes(FileName);
    if (after.size() != file.size()) {
        fail("the file's length changed");
    }
    std::set<uint32_t> named;
    if (file.size() >= 40) {
        Dialogue dialogue(input);
        try {
            dialogue.run();
        } catch (const EndOfInput &) {
        }
        for (int slot : dialogue.slots) {
            for (uint32_t i = 0; i < 19; ++i) {
                named.insert(tableWord(file, slot) + i);
            }
        }
        if (dialogue.toggled) {
            named.insert(static_cast<uint16_t>(tableWord(file, 17) + 2));
        }
    }
    for (const SimFileWrite &write : simFileWrites(FileName)) {
        if (named.count(write.offset) == 0) {
            fail("a write at a position no operation of the dialogue names");
        }
    }
    for (size_t i = 0; i < file.size(); ++i) {
        if (after[i] != file[i] && named.count(static_cast<uint32_t>(i)) == 0) {
            fail("a byte changed outside the named positions");
        }
    }
    return 0;
}
