#include "container_format.h"
#include "format_type.h"
#include "stream_type.h"

namespace {
constexpr uint32_t kAsfHeader = 0x3026B275;  // first bytes of the ASF header object

bool AsfFileProbe(uint32_t code, const uint8_t*, size_t) { return code == kAsfHeader; }
}  // namespace

// ASF files (and raw MPEG-4 streams, which the file detection takes for ASF)
// are played, never indexed or met as a stream.
extern const ContainerFormat kAsfFormat = {
    "ASF", FORMAT_ASF, STREAM_NONE, &AsfFileProbe, nullptr, nullptr, nullptr,
};
