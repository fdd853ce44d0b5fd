#include "container_format.h"
#include "format_type.h"
#include "stream_type.h"

// ASF files and raw MPEG-4 streams are played, never indexed or met as a
// stream.
extern const ContainerFormat kAsfFormat = {
    "ASF", FORMAT_ASF, STREAM_NONE, nullptr, nullptr,
};
