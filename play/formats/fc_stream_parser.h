#pragma once

#include "fd_family_parser.h"

// FC frames: the FD layouts with the video codes exchanged (00 00 01 FC
// I-frame, FD P-frame, both H.264) and FA audio. FC frames carry no
// sequence numbers the parser follows.
class FcStreamParser : public FdFamilyParser {
public:
    explicit FcStreamParser(BYTE* buffer, uint32_t capacity = kBufSize);
};
