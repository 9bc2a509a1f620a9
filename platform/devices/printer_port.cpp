// The printer port's data register.
#include "platform/devices/printer_port.h"

void printerPortReset(PrinterPort &port, PrinterWriteHook hook, void *hookContext) {
    port = PrinterPort{};
    port.hook = hook;
    port.hookContext = hookContext;
}

void printerPortWrite(PrinterPort &port, uint8_t value) {
    port.data = value;
    ++port.writes;
    if (port.hook != nullptr) {
        port.hook(port.hookContext, value);
    }
}

uint8_t printerPortRead(const PrinterPort &port) {
    return port.data;
}
