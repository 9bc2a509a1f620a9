// The 8259A pair.
#include "platform/devices/pic8259.h"

#include "platform/pc_hardware.h"

namespace {

const uint8_t NoLevel = 8;
const uint8_t Icw4AutoEoi = 0x02;
const uint8_t VectorBaseMask = 0xF8;
const uint8_t Ocw2Eoi = 0x20;
const uint8_t Ocw2Specific = 0x40;
const uint8_t Ocw2LevelMask = 0x07;
const uint8_t Ocw3ReadRegister = 0x02;
const uint8_t Ocw3SelectIsr = 0x01;
const uint8_t BiosMasterMask = 0xB8;
const uint8_t BiosSlaveMask = 0x8F;

uint8_t lowestSetBit(uint8_t bits) {
    for (uint8_t level = 0; level < 8; ++level) {
        if ((bits & (1u << level)) != 0) {
            return level;
        }
    }
    return NoLevel;
}

// The level this chip would request: an unmasked request above the highest in service.
uint8_t requestLevel(const Pic8259 &pic, uint8_t irr) {
    const uint8_t request = lowestSetBit(static_cast<uint8_t>(irr & ~pic.imr));
    const uint8_t inService = lowestSetBit(pic.isr);
    return request < inService ? request : NoLevel;
}

bool slaveRequesting(const PicPair &pics) {
    return requestLevel(pics.slave, pics.slave.irr) != NoLevel;
}

uint8_t masterRequests(const PicPair &pics) {
    uint8_t irr = pics.master.irr;
    if (slaveRequesting(pics)) {
        irr |= static_cast<uint8_t>(1u << PIC_CASCADE_IRQ);
    }
    return irr;
}

void initialised(Pic8259 &pic, uint8_t base, uint8_t cascade, uint8_t mask) {
    pic = Pic8259{};
    pic.vectorBase = base;
    pic.cascade = cascade;
    pic.imr = mask;
}

void writeCommand(Pic8259 &pic, uint8_t value) {
    if ((value & PIC_ICW1_INIT) != 0) {
        const uint8_t lines = pic.lines;
        pic = Pic8259{};
        pic.lines = lines;  // the edge sense starts again from the lines as they are
        pic.needIcw4 = (value & PIC_ICW1_NEED_ICW4) != 0;
        pic.single = (value & PIC_ICW1_SINGLE) != 0;
        pic.initStep = 2;
        return;
    }
    if ((value & PIC_OCW3) != 0) {
        if ((value & Ocw3ReadRegister) != 0) {
            pic.readIsr = (value & Ocw3SelectIsr) != 0;
        }
        return;
    }
    if ((value & Ocw2Eoi) != 0) {
        const uint8_t level =
            (value & Ocw2Specific) != 0 ? (value & Ocw2LevelMask) : lowestSetBit(pic.isr);
        if (level != NoLevel) {
            pic.isr = static_cast<uint8_t>(pic.isr & ~(1u << level));
        }
    }
    // rotation commands are not modelled: priorities stay fixed
}

void writeData(Pic8259 &pic, uint8_t value) {
    switch (pic.initStep) {
        case 2:
            pic.vectorBase = value & VectorBaseMask;
            pic.initStep = pic.single ? (pic.needIcw4 ? 4 : 0) : 3;
            break;
        case 3:
            pic.cascade = value;
            pic.initStep = pic.needIcw4 ? 4 : 0;
            break;
        case 4:
            pic.autoEoi = (value & Icw4AutoEoi) != 0;
            pic.initStep = 0;
            break;
        default:
            pic.imr = value;
            break;
    }
}

uint8_t acknowledgeLevel(Pic8259 &pic, uint8_t level) {
    const uint8_t bit = static_cast<uint8_t>(1u << level);
    pic.irr = static_cast<uint8_t>(pic.irr & ~bit);
    if (!pic.autoEoi) {
        pic.isr |= bit;
    }
    return static_cast<uint8_t>(pic.vectorBase + level);
}

}  // namespace

void picReset(PicPair &pics) {
    initialised(pics.master, PIC_MASTER_VECTOR_BASE, 1u << PIC_CASCADE_IRQ, BiosMasterMask);
    initialised(pics.slave, PIC_SLAVE_VECTOR_BASE, PIC_CASCADE_IRQ, BiosSlaveMask);
}

uint8_t picRead(PicPair &pics, uint16_t port) {
    Pic8259 &pic = (port == PIC_SLAVE_COMMAND || port == PIC_SLAVE_IMR) ? pics.slave : pics.master;
    if (port == PIC_MASTER_IMR || port == PIC_SLAVE_IMR) {
        return pic.imr;
    }
    if (pic.readIsr) {
        return pic.isr;
    }
    return &pic == &pics.master ? masterRequests(pics) : pic.irr;
}

void picWrite(PicPair &pics, uint16_t port, uint8_t value) {
    Pic8259 &pic = (port == PIC_SLAVE_COMMAND || port == PIC_SLAVE_IMR) ? pics.slave : pics.master;
    if (port == PIC_MASTER_IMR || port == PIC_SLAVE_IMR) {
        writeData(pic, value);
    } else {
        writeCommand(pic, value);
    }
}

void picSetLine(PicPair &pics, uint8_t irq, bool level) {
    if (irq >= 16 || irq == PIC_CASCADE_IRQ) {
        return;
    }
    Pic8259 &pic = irq < 8 ? pics.master : pics.slave;
    const uint8_t bit = static_cast<uint8_t>(1u << (irq & 7));
    const bool was = (pic.lines & bit) != 0;
    if (level) {
        pic.lines |= bit;
        if (!was) {
            pic.irr |= bit;
        }
    } else {
        // A request withdrawn before the acknowledge is forgotten.
        pic.lines = static_cast<uint8_t>(pic.lines & ~bit);
        pic.irr = static_cast<uint8_t>(pic.irr & ~bit);
    }
}

bool picInterruptPending(const PicPair &pics) {
    return requestLevel(pics.master, masterRequests(pics)) != NoLevel;
}

uint8_t picAcknowledge(PicPair &pics) {
    const uint8_t level = requestLevel(pics.master, masterRequests(pics));
    if (level == NoLevel) {
        return static_cast<uint8_t>(pics.master.vectorBase + 7);  // spurious: IRQ 7's vector
    }
    if (level == PIC_CASCADE_IRQ && (pics.master.cascade & (1u << PIC_CASCADE_IRQ)) != 0 &&
        slaveRequesting(pics)) {
        acknowledgeLevel(pics.master, level);
        return acknowledgeLevel(pics.slave, requestLevel(pics.slave, pics.slave.irr));
    }
    return acknowledgeLevel(pics.master, level);
}
