// SERTEST.COM COUNT: receives COUNT bytes on COM1 through the serial driver's interrupt mode,
// leaving them in the ring until all have arrived (so that the ring passes its high mark), then
// takes them and prints them in hex, 16 to a line. Checks that closing the line puts back the
// vector it found. Status 0 on success, 1 on a timeout (20 s) or a vector not restored.
#include <stdint.h>

#include "platform/console.h"
#include "platform/pc.h"
#include "serial/serial.h"
#include "tests/dos/programs/dos_test_output.h"

extern "C" const char *const dosProgramName = "SERTEST";

namespace {

const int32_t TimeoutMs = 20000;
const uint8_t Com1Vector = 0x0C;

}  // namespace

extern "C" int dosProgramMain(int argc, char **argv) {
    int16_t wanted = 0;
    for (const char *p = argc > 1 ? argv[1] : "0"; *p >= '0' && *p <= '9'; ++p) {
        wanted = static_cast<int16_t>(wanted * 10 + (*p - '0'));
    }
    resetSerialState();
    FarVector before = getInterruptVector(Com1Vector);
    selectSerialPort(1);
    openSerialInterrupt(3, 12, 3, 1024);
    int32_t deadline = millisecondsSinceStart() + TimeoutMs;
    while (serialAvailable() < wanted && millisecondsSinceStart() < deadline) {
        waitForInterrupt();
    }
    int16_t received = serialAvailable();
    for (int16_t i = 0; i < received; ++i) {
        writeHexByte(static_cast<uint8_t>(serialTakeByte()));
        consoleWrite((i % 16) == 15 ? "\n" : " ");
    }
    consoleWrite("\n");
    closeSerial();
    bool restored = getInterruptVector(Com1Vector) == before;
    consoleWrite(restored ? "vector restored\n" : "vector NOT restored\n");
    if (received != wanted) {
        consoleWrite("timeout\n");
        return 1;
    }
    return restored ? 0 : 1;
}
