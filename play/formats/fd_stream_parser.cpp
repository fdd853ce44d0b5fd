/*
 * Supplies the code table with which the shared family parser reads FD streams.
 */
#include "fd_stream_parser.h"

namespace {
constexpr FdFamilyParser::Code kFdCodes[] = {
    {0xFD, FdFamilyParser::Kind::kIFrame, 2},
    {0xFE, FdFamilyParser::Kind::kIFrame, 3},
    {0xFC, FdFamilyParser::Kind::kPFrame, 2},
    {0xF0, FdFamilyParser::Kind::kAudio, 0},
    {0xF1, FdFamilyParser::Kind::kMotionGrid, 0},
};
// The base parser keeps a reference to this, not a copy, so it must stay in static storage.
constexpr FdFamilyParser::Format kFdFormat = {kFdCodes, sizeof(kFdCodes) / sizeof(kFdCodes[0]), true, true};
}  // namespace

FdStreamParser::FdStreamParser(BYTE* buffer, uint32_t capacity) : FdFamilyParser(buffer, capacity, kFdFormat) {}
