// The Linux PC's words in patrev --help: its device names and its scheduling.
#include "platform/desktop/help_words.h"

// Returns one table shared by all callers. It is built on the first call and lives until the
// program ends, so the reference can be kept and needs no freeing.
const HelpWords &systemHelpWords() {
    // The texts fill HelpWords by position, so their order must follow its fields. Neighbouring
    // literals join into one string, and only the commas part the fields: a comma lost or added
    // shifts each text after it into the wrong field. The switchMode and replay texts start in the
    // description column without an option name, so they read as continued lines.
    static const HelpWords words = {
        // system
        "patrev on a Linux PC. The machine settings come first, each as --name or\n",
        // serial
        "  --serial=DEVICE     COM1 is this serial device (/dev/ttyS0, /dev/ttyUSB0, a\n"
        "                      pseudo-terminal). Without it COM1 is there with nothing\n"
        "                      connected. A device that cannot be opened is a COM1 the\n"
        "                      BIOS does not list: patrev ends with \"Non existing port !\"\n"
        "                      (printed without a line end).\n",
        // parport
        "  --parport=DEVICE    the printer port at 378h is this ppdev device (/dev/parport0);\n"
        "                      every frame's trigger byte goes to its data pins.\n",
        // triggerSerial
        "  --trigger-serial=DEVICE[,BAUD]\n"
        "                      a USB trigger interface that shows each byte it receives\n"
        "                      on its output lines (/dev/ttyACM0, /dev/ttyUSB0), raw 8N1\n"
        "                      at BAUD (default 115200); the trigger byte goes to it at\n"
        "                      the first frame and whenever it changes.\n",
        // switchMode
        "                      (CRTs; X11, KMS). Only the modes the display can show 1:1\n",
        // realtime
        "  --realtime          run with real-time scheduling (SCHED_FIFO; needs root or\n"
        "                      CAP_SYS_NICE), so that other programs delay no frame.\n",
        // replay
        "                      (docs/record.md); patrev-sim --replay FILE runs it again.\n",
    };
    return words;
}
