#pragma once

#include <cstdint>
#include <optional>

#include "key_frame_index.h"
#include "qlplayer.h"

// The key-frame index block a host exports and imports: a 20-byte
// KeyFrameIndexHeader and 20 bytes per entry, every field a little-endian
// 32-bit word. Positions carry their low 32 bits.
namespace indexblock {

constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kEntrySize = 20;
constexpr uint32_t kMinImport = kHeaderSize + kEntrySize;

// Bytes the block of `entries` entries takes.
uint64_t BlockSize(size_t entries);

// Writes the header and the entries (none when null) into pBuf, which holds
// *pSize bytes. *pSize becomes the block's size in every case; 0 with a null
// pSize, with a null buffer (the size query) or one too small, else 1.
BOOL Write(const KeyFrameIndexHeader& head, const KeyFrameIndex* entries, BYTE* pBuf, DWORD* pSize);

// Reads a block: its header and every whole entry (bytes past the last are
// ignored). Refused (nullopt): null, shorter than a header and one entry, or
// a format type no parser answers to. Positions that fall back from one
// entry to the next have passed 4 GiB and are carried into the upper half.
std::optional<IndexSnapshot> Read(const BYTE* pBuf, uint64_t nSize);

}  // namespace indexblock
