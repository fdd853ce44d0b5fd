#include "format_list.h"

// Defined in each format's own file.
extern const ContainerFormat kAviFormat;
extern const ContainerFormat kKqavFormat;
extern const ContainerFormat kFdFormat;
extern const ContainerFormat kFcFormat;
extern const ContainerFormat kF2Format;
extern const ContainerFormat kEdFormat;
extern const ContainerFormat kAsfFormat;
extern const ContainerFormat kPsFormat;
extern const ContainerFormat kFdAudioFormat;

namespace {
// Detection priority order. A stream takes the first of these whose code its
// block holds (so an AVI header outranks everything, and sound frames alone
// come last); a file takes the first code in its bytes, whose order this
// list does not change.
const ContainerFormat* const kFormats[] = {
    &kAviFormat, &kKqavFormat, &kFdFormat, &kFcFormat, &kF2Format, &kEdFormat, &kAsfFormat, &kPsFormat, &kFdAudioFormat,
};
}  // namespace

FormatList ContainerFormats() { return kFormats; }
