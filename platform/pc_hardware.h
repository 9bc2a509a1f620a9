// Published names of the PC hardware that both the drivers and the device models speak:
// 16550 UART registers and bits, 8259A ports and commands, VBE functions and block fields,
// the BIOS data area and the printer port. Facts of the hardware, not of this program.
#ifndef PLATFORM_PC_HARDWARE_H
#define PLATFORM_PC_HARDWARE_H

#include <stdint.h>

// 8250/16550 UART, offsets from the base port.
const uint16_t UART_RBR = 0;  // receive buffer (read)
const uint16_t UART_THR = 0;  // transmit holding (write)
const uint16_t UART_DLL = 0;  // divisor latch low, while LCR_DLAB
const uint16_t UART_IER = 1;  // interrupt enable
const uint16_t UART_DLM = 1;  // divisor latch high, while LCR_DLAB
const uint16_t UART_IIR = 2;  // interrupt identification (read)
const uint16_t UART_FCR = 2;  // FIFO control (write)
const uint16_t UART_LCR = 3;  // line control
const uint16_t UART_MCR = 4;  // modem control
const uint16_t UART_LSR = 5;  // line status
const uint16_t UART_MSR = 6;  // modem status
const uint16_t UART_SCR = 7;  // scratch

const uint8_t IER_RECEIVED_DATA = 0x01;
const uint8_t IER_THR_EMPTY = 0x02;
const uint8_t IER_LINE_STATUS = 0x04;
const uint8_t IER_MODEM_STATUS = 0x08;

const uint8_t IIR_NO_INTERRUPT = 0x01;  // bit 0 set: nothing pending
const uint8_t IIR_ID_MASK = 0x0E;
const uint8_t IIR_MODEM_STATUS = 0x00;
const uint8_t IIR_THR_EMPTY = 0x02;
const uint8_t IIR_RECEIVED_DATA = 0x04;
const uint8_t IIR_LINE_STATUS = 0x06;
const uint8_t IIR_FIFO_TIMEOUT = 0x0C;
const uint8_t IIR_FIFOS_ENABLED = 0xC0;

const uint8_t FCR_ENABLE = 0x01;
const uint8_t FCR_CLEAR_RECEIVE = 0x02;
const uint8_t FCR_CLEAR_TRANSMIT = 0x04;
const uint8_t FCR_TRIGGER_MASK = 0xC0;  // 00 = 1, 40 = 4, 80 = 8, C0 = 14 bytes

const uint8_t LCR_WORD_LENGTH_MASK = 0x03;  // 0..3 = 5..8 data bits
const uint8_t LCR_TWO_STOP_BITS = 0x04;
const uint8_t LCR_PARITY_ENABLE = 0x08;
const uint8_t LCR_EVEN_PARITY = 0x10;
const uint8_t LCR_STICK_PARITY = 0x20;
const uint8_t LCR_BREAK = 0x40;
const uint8_t LCR_DLAB = 0x80;

const uint8_t MCR_DTR = 0x01;
const uint8_t MCR_RTS = 0x02;
const uint8_t MCR_OUT1 = 0x04;
const uint8_t MCR_OUT2 = 0x08;  // gates the UART's interrupt line to the PIC on a PC
const uint8_t MCR_LOOPBACK = 0x10;

const uint8_t LSR_DATA_READY = 0x01;
const uint8_t LSR_OVERRUN = 0x02;
const uint8_t LSR_PARITY_ERROR = 0x04;
const uint8_t LSR_FRAMING_ERROR = 0x08;
const uint8_t LSR_BREAK = 0x10;
const uint8_t LSR_THR_EMPTY = 0x20;
const uint8_t LSR_TRANSMITTER_EMPTY = 0x40;
const uint8_t LSR_FIFO_ERROR = 0x80;

const uint8_t MSR_DELTA_CTS = 0x01;
const uint8_t MSR_DELTA_DSR = 0x02;
const uint8_t MSR_TRAILING_RI = 0x04;
const uint8_t MSR_DELTA_DCD = 0x08;
const uint8_t MSR_CTS = 0x10;
const uint8_t MSR_DSR = 0x20;
const uint8_t MSR_RI = 0x40;
const uint8_t MSR_DCD = 0x80;

const uint32_t UART_CLOCK_DIVIDEND = 115200;  // 1.8432 MHz / 16: baud = this / divisor
const uint16_t UART_RECEIVE_FIFO_SIZE = 16;
const uint16_t UART_TRANSMIT_FIFO_SIZE = 16;

// 8259A programmable interrupt controllers.
const uint16_t PIC_MASTER_COMMAND = 0x20;
const uint16_t PIC_MASTER_IMR = 0x21;
const uint16_t PIC_SLAVE_COMMAND = 0xA0;
const uint16_t PIC_SLAVE_IMR = 0xA1;
const uint8_t PIC_EOI = 0x20;  // non-specific end of interrupt (OCW2)
const uint8_t PIC_ICW1_INIT = 0x10;
const uint8_t PIC_ICW1_NEED_ICW4 = 0x01;
const uint8_t PIC_ICW1_SINGLE = 0x02;
const uint8_t PIC_OCW3 = 0x08;
const uint8_t PIC_OCW3_READ_ISR = 0x03;
const uint8_t PIC_OCW3_READ_IRR = 0x02;
const uint8_t PIC_MASTER_VECTOR_BASE = 0x08;
const uint8_t PIC_SLAVE_VECTOR_BASE = 0x70;
const uint8_t PIC_CASCADE_IRQ = 2;

// Printer port.
const uint16_t LPT1_DATA = 0x378;

// BIOS data area (segment 0040h).
const uint16_t BIOS_DATA_SEGMENT = 0x0040;
const uint16_t BDA_COM_PORTS = 0x00;  // four words: COM1..COM4 base, 0 = absent

// VBE functions (AX values) and status.
const uint16_t VBE_CONTROLLER_INFO = 0x4F00;
const uint16_t VBE_MODE_INFO = 0x4F01;
const uint16_t VBE_SET_MODE = 0x4F02;
const uint16_t VBE_CURRENT_MODE = 0x4F03;
const uint16_t VBE_WINDOW_CONTROL = 0x4F05;
const uint16_t VBE_PALETTE_DATA = 0x4F09;
const uint16_t VBE_SUCCESS = 0x004F;
const uint16_t VBE_FAILED = 0x014F;
const uint16_t VBE_SET_MODE_KEEP_MEMORY = 0x8000;  // BX bit 15 of 4F02h
const uint8_t VBE_WINDOW_SET = 0x00;               // BH of 4F05h
const uint8_t VBE_WINDOW_GET = 0x01;
const uint8_t VBE_WINDOW_A = 0x00;  // BL of 4F05h
const uint8_t VBE_WINDOW_B = 0x01;
const uint8_t VBE_PALETTE_SET = 0x00;          // BL of 4F09h
const uint8_t VBE_PALETTE_SET_RETRACE = 0x80;  // BL of 4F09h
const uint8_t VBE_PALETTE_GET = 0x01;          // BL of 4F09h
const uint16_t VBE_SET_MODE_LINEAR = 0x4000;   // BX bit 14 of 4F02h: linear frame buffer
const uint16_t VBE_VERSION_2_0 = 0x0200;
const uint16_t VIDEO_WINDOW_SEGMENT = 0xA000;

// VbeInfoBlock field offsets.
const uint16_t VIB_SIGNATURE = 0x00;
const uint16_t VIB_VERSION = 0x04;
const uint16_t VIB_OEM_STRING_PTR = 0x06;
const uint16_t VIB_CAPABILITIES = 0x0A;
const uint16_t VIB_VIDEO_MODE_PTR = 0x0E;
const uint16_t VIB_TOTAL_MEMORY = 0x12;
const uint16_t VBE_MODE_LIST_END = 0xFFFF;

// ModeInfoBlock field offsets.
const uint16_t MIB_MODE_ATTRIBUTES = 0x00;
const uint16_t MIB_WIN_A_ATTRIBUTES = 0x02;
const uint16_t MIB_WIN_B_ATTRIBUTES = 0x03;
const uint16_t MIB_WIN_GRANULARITY = 0x04;
const uint16_t MIB_WIN_SIZE = 0x06;
const uint16_t MIB_WIN_A_SEGMENT = 0x08;
const uint16_t MIB_WIN_B_SEGMENT = 0x0A;
const uint16_t MIB_WIN_FUNC_PTR = 0x0C;
const uint16_t MIB_BYTES_PER_SCAN_LINE = 0x10;
const uint16_t MIB_X_RESOLUTION = 0x12;
const uint16_t MIB_Y_RESOLUTION = 0x14;
const uint16_t MIB_X_CHAR_SIZE = 0x16;
const uint16_t MIB_Y_CHAR_SIZE = 0x17;
const uint16_t MIB_NUMBER_OF_PLANES = 0x18;
const uint16_t MIB_BITS_PER_PIXEL = 0x19;
const uint16_t MIB_NUMBER_OF_BANKS = 0x1A;
const uint16_t MIB_MEMORY_MODEL = 0x1B;
const uint16_t MIB_BANK_SIZE = 0x1C;
const uint16_t MIB_NUMBER_OF_IMAGE_PAGES = 0x1D;
const uint16_t MIB_RED_MASK_SIZE = 0x1F;  // direct colour field sizes and positions
const uint16_t MIB_RED_FIELD_POSITION = 0x20;
const uint16_t MIB_GREEN_MASK_SIZE = 0x21;
const uint16_t MIB_GREEN_FIELD_POSITION = 0x22;
const uint16_t MIB_BLUE_MASK_SIZE = 0x23;
const uint16_t MIB_BLUE_FIELD_POSITION = 0x24;
const uint16_t MIB_RSVD_MASK_SIZE = 0x25;
const uint16_t MIB_RSVD_FIELD_POSITION = 0x26;
const uint16_t MODE_ATTR_SUPPORTED = 0x0001;
const uint16_t MODE_ATTR_OPTIONAL_INFO = 0x0002;
const uint16_t MODE_ATTR_COLOUR = 0x0008;
const uint16_t MODE_ATTR_GRAPHICS = 0x0010;
const uint8_t WIN_ATTR_RELOCATABLE = 0x01;
const uint8_t WIN_ATTR_READABLE = 0x02;
const uint8_t WIN_ATTR_WRITABLE = 0x04;
const uint8_t MEMORY_MODEL_TEXT = 0;
const uint8_t MEMORY_MODEL_PLANAR = 3;
const uint8_t MEMORY_MODEL_PACKED_PIXEL = 4;
const uint8_t MEMORY_MODEL_DIRECT_COLOUR = 6;

// Little-endian access to BIOS blocks, which are byte arrays and never cast to structs.
inline uint16_t blockWord(const uint8_t *block, uint16_t offset) {
    return static_cast<uint16_t>(block[offset] | (block[offset + 1] << 8));
}
inline void putBlockWord(uint8_t *block, uint16_t offset, uint16_t value) {
    block[offset] = static_cast<uint8_t>(value & 0xFF);
    block[offset + 1] = static_cast<uint8_t>(value >> 8);
}

#endif
