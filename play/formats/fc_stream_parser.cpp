/*
 * Supplies the FD family parser with a table of three start codes and switches off both sequence
 * tracking and the special stereo audio case.
 */
#include "fc_stream_parser.h"

namespace {
constexpr FdFamilyParser::Code kFcCodes[] = {
    {0xFC, FdFamilyParser::Kind::kIFrame, 2},
    {0xFD, FdFamilyParser::Kind::kPFrame, 2},
    {0xFA, FdFamilyParser::Kind::kAudio, 0},
};
constexpr FdFamilyParser::Format kFcFormat = {kFcCodes, sizeof(kFcCodes) / sizeof(kFcCodes[0]), false, false};
}  // namespace

FcStreamParser::FcStreamParser(BYTE* buffer, uint32_t capacity) : FdFamilyParser(buffer, capacity, kFcFormat) {}
