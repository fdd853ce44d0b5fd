#pragma once

#include <cstddef>

// Gives the pages of freed heap memory back to the system. The allocator
// keeps what is freed for reuse: an arena per thread that allocated, and a
// heap whose top one live block holds never shrinks, so after a round of
// ports has played and gone, most of what they used would stay resident.
void ReleaseFreeHeap();

// How many times ReleaseFreeHeap has run in this process.
size_t FreeHeapReleasesForTest();
