/*
 * Tests one detection code against a block of bytes, and finds a format's descriptor by either of
 * its two numbers, the first match in list order winning. An index parser is made from the
 * descriptor found.
 */
#include "container_format.h"

#include <cstring>
#include <new>

#include "null_index_parser.h"
#include "stream_type.h"

bool ProbeHolds(const ContainerProbe& probe, const uint8_t* p, size_t n, size_t pos) {
    // pos > n is tested first, because n - pos is unsigned and would wrap to a huge count.
    if (pos > n || n - pos < kProbeWindow || std::memcmp(p + pos, probe.lead.data(), probe.lead.size()) != 0)
        return false;
    const uint8_t* h = p + pos;
    const uint32_t code = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
    return probe.test(code, h, n - pos - kProbeWindow);
}

const ContainerFormat* FormatOfFile(FormatList formats, uint32_t fileFormat) {
    for (const ContainerFormat* f : formats) {
        // A descriptor without a file type carries 0, so a lookup of 0 must match none.
        if (fileFormat != 0 && f->fileFormat == fileFormat)
            return f;
    }
    return nullptr;
}

const ContainerFormat* FormatOfStream(FormatList formats, int streamType) {
    for (const ContainerFormat* f : formats) {
        if (streamType != STREAM_NONE && f->streamType == streamType)
            return f;
    }
    return nullptr;
}

std::unique_ptr<FileIndexParser> MakeIndexParser(FormatList formats, uint32_t fileFormat) {
    const ContainerFormat* f = FormatOfFile(formats, fileFormat);
    if (f && f->makeIndexParser)
        return f->makeIndexParser();
    return std::make_unique<NullIndexParser>();
}
