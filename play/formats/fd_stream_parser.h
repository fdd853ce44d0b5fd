#pragma once

#include "fd_family_parser.h"

// FD frames: 00 00 01 FD I-frame (H.264), FE I-frame not decoded, FC
// P-frame, F0 audio, F1 motion-detection grid behind an I-frame in recorded
// files. Sequence numbers are followed.
class FdStreamParser : public FdFamilyParser {
public:
    explicit FdStreamParser(BYTE* buffer, uint32_t capacity = kBufSize);
};
