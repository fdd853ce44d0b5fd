#pragma once

#include <cstddef>
#include <cstdint>

// One input of the demultiplexer harness. The input cuts itself into blocks
// and commands:
//   byte 0          bit 0 set: start with the FD parser, else detect
//   then ops:
//   0x00-0xEF       a block of op + 1 bytes, taken from the input
//   0xF0 L L        a block of the 16-bit little-endian length (0: empty call)
//   0xF1 L L L      a block of the 24-bit length
//   0xF2..0xF5      Reset(0, 0), Reset(0, FD), Reset(1, 0), Reset(2, 0)
//   0xF6            the frames of the next block are not taken
//   0xF7            null and empty blocks
//   0xF8, 0xF9      a new demultiplexer that detects / starts with FD
//   0xFA L L V      a block of the 12-bit length (the low 12 bits of L L)
//                   filled with V
//   0xFB K P.. L L  a block of the 12-bit length repeating the K bytes P
//   0xFC 0x42       the next 0xFA or 0xFB takes a 24-bit length (up to 2 MiB)
//   other           nothing
// At most 4 MiB are fed per input. Every block is seen by AddressSanitizer as
// memory of exactly its size, gone once its call is over. Every frame handed
// out must lie in its block, in the demultiplexer's assembly buffer or in the
// parser's own storage, its payload in its frame or in a copy of the parser's
// own apart from it (a KQAV text); the harness aborts when one does not.
void RunDemuxerHarness(const uint8_t* data, size_t size);
