#pragma once

#include <cstddef>
#include <cstdint>

#include "container_format.h"
#include "format_type.h"

struct DetectedFormat {
    uint32_t nFormatType = FORMAT_UNKNOWN;
    uint32_t nHeadOffset = 0;  // where the playable data starts
};

// Recognises a file's container from its first bytes with the file probes of
// the formats it is handed: the first position where a deciding code holds
// decides. A pure function of the bytes, so that it can be checked against a
// table.
class FormatDetector {
public:
    // How many bytes of a file's head are examined.
    static constexpr uint32_t kSniffSize = 2097152;

    static DetectedFormat Detect(FormatList formats, const uint8_t* pBuf, size_t nLen);
};
