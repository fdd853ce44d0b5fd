#include "input/asf_index_parser.h"

int AsfIndexParser::CreateIndex(const char*, uint32_t, KeyFrameIndex*, uint32_t*, PackedTime*, PackedTime*,
                                std::atomic<int64_t>*) {
    return 1;
}

int64_t AsfIndexParser::SeekFramePos(const File64&, uint32_t, int64_t, uint32_t) { return -1; }

void AsfIndexParser::GetFileInfo(const File64&, uint32_t*, PackedTime*, PackedTime*) {}
