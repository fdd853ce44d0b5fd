/*
 * Refuses every request without touching its arguments: indexing gives false, seeking -1, and
 * GetFileInfo leaves the caller's outputs as they were.
 */
#include "null_index_parser.h"

bool NullIndexParser::CreateIndex(const char*, uint32_t, KeyFrameIndex*, uint32_t*, PackedTime*, PackedTime*,
                                  std::atomic<int64_t>*) {
    return false;
}

int64_t NullIndexParser::SeekFramePos(const File64&, uint32_t, int64_t, uint32_t, const WalkStop&) { return -1; }

void NullIndexParser::GetFileInfo(const File64&, uint32_t*, PackedTime*, PackedTime*) {}
