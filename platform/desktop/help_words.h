// The parts of patrev --help that name one system's devices and scheduling, whole lines each
// (platform/posix/help_words_posix.cpp, platform/windows/help_words_windows.cpp).
#ifndef PLATFORM_DESKTOP_HELP_WORDS_H
#define PLATFORM_DESKTOP_HELP_WORDS_H

struct HelpWords {
    const char *system;         // the line that names the PC
    const char *serial;         // --serial
    const char *parport;        // --parport
    const char *triggerSerial;  // --trigger-serial
    const char *switchMode;     // the line of --display-mode=switch that says where it works
    const char *realtime;       // --realtime
    const char *replay;         // the line of --record that says what replays it
};

const HelpWords &systemHelpWords();

#endif
