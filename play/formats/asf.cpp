#include "container_format.h"
#include "format_type.h"
#include "start_code.h"
#include "stream_type.h"

namespace {
// The first bytes of the ASF header object.
constexpr std::string_view kAsfHeader{"\x30\x26\xB2\x75", 4};
constexpr uint32_t kMpeg4Picture = 0x000001B6;  // an MPEG-4 picture start

bool Holds(uint32_t, const uint8_t*, size_t) { return true; }
bool IsMpeg4Picture(uint32_t code, const uint8_t*, size_t) { return code == kMpeg4Picture; }

// A raw MPEG-4 stream, known by its picture starts, is taken for ASF when
// nothing else is found, and played from its first byte.
constexpr ContainerProbe kFileProbes[] = {
    {kAsfHeader, &Holds},
    {kStartCodePrefix, &IsMpeg4Picture, ContainerProbe::Role::kFallback, true},
};
}  // namespace

// ASF files (and raw MPEG-4 streams) are played, never indexed or met as a
// stream.
extern const ContainerFormat kAsfFormat = {
    .name = "ASF",
    .fileFormat = FORMAT_ASF,
    .streamType = STREAM_NONE,
    .fileProbes = kFileProbes,
};
