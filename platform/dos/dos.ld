/* A .COM image: one flat segment at 100h; code, read-only data, data, then the BSS, which is
   not stored in the file. The heap and the stack share the rest of the 64 KB. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)
SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) __bss_end = .; }
  _end = .;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.debug*) *(.gnu*) }
}
ASSERT(__image_end - 0x100 <= 0xFEFF, "the .COM image is larger than 0xFEFF bytes")
ASSERT(_end <= 0xC000, "code and data leave no room for the heap and the stack")
