// The Windows PC's words in patrev --help: COM ports, the inpoutx64 parallel port, priorities.
#include "platform/desktop/help_words.h"

// Supplies the pieces of the --help text that differ by system, as one constant table that the
// caller gets by reference. Nothing is computed or looked up here: the table is string literals
// alone.
const HelpWords &systemHelpWords() {
    // Entries are matched by position, so their order has to follow HelpWords. Neighbouring
    // literals join into one string and only a comma ends an entry; a lost comma would merge two
    // and shift the rest.
    static const HelpWords words = {
        // system
        "patrev on a Windows PC. The machine settings come first, each as --name or\n",
        // serial
        "  --serial=PORT       COM1 is this COM port (COM3, \\\\.\\COM10; Device Manager\n"
        "                      lists them under Ports). Without it COM1 is there with\n"
        "                      nothing connected. A port that cannot be opened is a COM1\n"
        "                      the BIOS does not list: patrev ends with \"Non existing\n"
        "                      port !\" (printed without a line end).\n",
        // parport
        "  --parport=PORT      the printer port at 378h is this parallel port (LPT1, LPT2,\n"
        "                      LPT3 or its address, 0xD010) through the inpoutx64 driver;\n"
        "                      every frame's trigger byte goes to its data pins.\n",
        // triggerSerial
        "  --trigger-serial=PORT[,BAUD]\n"
        "                      a USB trigger interface that shows each byte it receives\n"
        "                      on its output lines (a COM port: COM4), raw 8N1 at BAUD\n"
        "                      (default 115200); the trigger byte goes to it at the\n"
        "                      first frame and whenever it changes.\n",
        // switchMode
        "                      (CRTs). Only the modes the display can show 1:1\n",
        // realtime
        "  --realtime          the process at high priority and the frame thread at\n"
        "                      time-critical priority, with the multimedia class\n"
        "                      scheduler where it serves, so that other programs delay\n"
        "                      no frame.\n",
        // replay
        "                      (docs/record.md); patrev-sim --replay FILE (Linux) runs it\n"
        "                      again.\n",
    };
    // The table is static, so the reference outlives the call.
    return words;
}
