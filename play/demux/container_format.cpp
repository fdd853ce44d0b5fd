#include "container_format.h"

#include <new>

#include "null_index_parser.h"
#include "stream_type.h"

// Defined in each format's own file under formats/.
extern const ContainerFormat kKqavFormat;
extern const ContainerFormat kFdFormat;
extern const ContainerFormat kFcFormat;
extern const ContainerFormat kF2Format;
extern const ContainerFormat kEdFormat;
extern const ContainerFormat kAsfFormat;
extern const ContainerFormat kPsFormat;
extern const ContainerFormat kAviFormat;

namespace {
// Detection priority order.
const ContainerFormat* const kFormats[] = {
    &kKqavFormat,
    &kFdFormat,
    &kFcFormat,
    &kF2Format,
    &kEdFormat,
    &kAsfFormat,
    &kPsFormat,
    &kAviFormat,
};
}  // namespace

std::span<const ContainerFormat* const> ContainerFormats() { return kFormats; }

const ContainerFormat* FormatOfFile(uint32_t fileFormat) {
    for (const ContainerFormat* f : kFormats) {
        if (fileFormat != 0 && f->fileFormat == fileFormat)
            return f;
    }
    return nullptr;
}

const ContainerFormat* FormatOfStream(int streamType) {
    if (streamType == STREAM_FD_AUDIO)
        streamType = STREAM_FD;
    for (const ContainerFormat* f : kFormats) {
        if (streamType != STREAM_NONE && f->streamType == streamType)
            return f;
    }
    return nullptr;
}

std::unique_ptr<FileIndexParser> MakeIndexParser(uint32_t fileFormat) {
    const ContainerFormat* f = FormatOfFile(fileFormat);
    if (f && f->makeIndexParser)
        return f->makeIndexParser();
    return std::make_unique<NullIndexParser>();
}
