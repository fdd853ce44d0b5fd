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
//   0xFA L L L V    a block of the length filled with V (up to 2 MiB)
//   0xFB K P.. L L L  a block of the length repeating the K bytes P
//   other           nothing
// Each block is a heap copy of exactly its size, freed once its frames are
// taken. Every frame handed out must lie in that block, in the
// demultiplexer's assembly buffer or in the parser's own storage, its payload
// in its frame or in a copy of the parser's own apart from it (a KQAV text);
// the harness aborts when one does not.
void RunDemuxerHarness(const uint8_t* data, size_t size);
