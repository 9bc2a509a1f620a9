// The 8259A routines: command port, IMR bit, mask, unmask, end of interrupt, vector by IRQ.
// An IRQ outside 2..15 has no controller: its bit is 0 and the port routines touch nothing.
#include "platform/pc.h"
#include "platform/pc_hardware.h"
#include "serial/serial.h"

namespace {

const int16_t NoController = -1;
const int16_t FirstMasterIrq = 2;
const int16_t LastMasterIrq = 7;
const int16_t FirstSlaveIrq = 8;
const int16_t LastSlaveIrq = 15;

bool onMaster(int16_t irq) {
    return irq >= FirstMasterIrq && irq <= LastMasterIrq;
}

bool onSlave(int16_t irq) {
    return irq >= FirstSlaveIrq && irq <= LastSlaveIrq;
}

uint16_t imrPort(int16_t irq) {
    return static_cast<uint16_t>(picCommandPort(irq) + 1);
}

}  // namespace

int16_t picCommandPort(int16_t irq) {
    if (onMaster(irq)) {
        return PIC_MASTER_COMMAND;
    }
    if (onSlave(irq)) {
        return PIC_SLAVE_COMMAND;
    }
    return NoController;
}

int16_t picIrqBit(int16_t irq) {
    if (onMaster(irq)) {
        return static_cast<int16_t>(1 << irq);
    }
    if (onSlave(irq)) {
        return static_cast<int16_t>(1 << (irq - FirstSlaveIrq));
    }
    return 0;
}

void picUnmaskIrq(int16_t irq) {
    if (picCommandPort(irq) == NoController) {
        return;
    }
    const uint16_t port = imrPort(irq);
    portOut(port, static_cast<uint8_t>(portIn(port) & (0xFF - picIrqBit(irq))));
}

void picMaskIrq(int16_t irq) {
    if (picCommandPort(irq) == NoController) {
        return;
    }
    const uint16_t port = imrPort(irq);
    portOut(port, static_cast<uint8_t>(portIn(port) | picIrqBit(irq)));
}

void picEndOfInterrupt(int16_t irq) {
    // The second controller is cascaded through the first: both need the EOI.
    if (onSlave(irq)) {
        portOut(PIC_SLAVE_COMMAND, PIC_EOI);
        portOut(PIC_MASTER_COMMAND, PIC_EOI);
    } else if (onMaster(irq)) {
        portOut(PIC_MASTER_COMMAND, PIC_EOI);
    }
}

int16_t picVector(int16_t irq) {
    if (onMaster(irq)) {
        return static_cast<int16_t>(PIC_MASTER_VECTOR_BASE + irq);
    }
    if (onSlave(irq)) {
        return static_cast<int16_t>(PIC_SLAVE_VECTOR_BASE + (irq - FirstSlaveIrq));
    }
    return NoController;
}
