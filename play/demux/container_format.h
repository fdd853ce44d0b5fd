#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>

#include "file_index_parser.h"
#include "frame_info.h"
#include "stream_parser.h"

// One test that detection makes on a file's head or on a stream's block. A
// test looks at a four-byte code: the lead (the first bytes of the code: a
// start-code prefix, a tag) says where one can stand, the test function
// whether the code and the bytes behind it start the format.
struct ContainerProbe {
    enum class Role : uint8_t {
        // The format's own code. In a file the first position where such a
        // code holds decides; in a stream the codes found rank by the
        // registry's order.
        kDecides,
        // Files only: frames that play ahead of the first picture. The first
        // one found ahead of the deciding code is where playing starts,
        // whatever decided.
        kLeadIn,
        // Files only: decides when no code did.
        kFallback,
    };
    // Whether the four bytes at h, read big-endian as `code`, with `after`
    // bytes behind them, start the format.
    using Test = bool (*)(uint32_t code, const uint8_t* h, size_t after);

    std::string_view lead;  // 1 to 4 bytes
    Test test;
    Role role = Role::kDecides;
    // A file of the format plays from its first byte, wherever the code lies.
    bool fromStart = false;
};

// What the library knows about one container format, in one place: the
// format's own file under formats/ defines its descriptor, and the list of
// formats beside them (formats/format_list.cpp) gives the detection order.
//
// A container has two numbers: the format type of an opened file (FormatType,
// stored in the exported index block) and the demultiplexer's stream type
// (StreamType, the frame format recognised in a stream's bytes). They are
// numbered apart because hosts see both; the descriptor is the mapping.
struct ContainerFormat {
    // `detected` carries what detection read from the stream's headers; most
    // formats ignore it. Null when memory runs out.
    using StreamParserMaker = std::unique_ptr<StreamParser> (*)(BYTE* buffer, uint32_t capacity,
                                                                const FrameInfo& detected);
    using IndexParserMaker = std::unique_ptr<FileIndexParser> (*)();
    // Reads what the headers of a stream tell its parser, from the block in
    // which the code at `at` decided the format.
    using HeaderReader = void (*)(const uint8_t* block, size_t len, size_t at, FrameInfo* detected);

    const char* name;
    uint32_t fileFormat;                                // FormatType; FORMAT_UNKNOWN when no file of it is opened
    int streamType;                                     // StreamType; STREAM_NONE when the demultiplexer never meets it
    std::span<const ContainerProbe> fileProbes = {};    // on the head of a file being opened
    std::span<const ContainerProbe> streamProbes = {};  // on a block pushed into a stream
    StreamParserMaker makeStreamParser = nullptr;       // null: no stream parser yet
    IndexParserMaker makeIndexParser = nullptr;         // null: nothing to index (the null parser serves)
    HeaderReader readStreamHeaders = nullptr;           // null: the parser needs nothing from detection
    // A stream found to be of this format goes on being detected: a later
    // block of another format replaces it, one of this format keeps its
    // parser.
    bool keepsDetecting = false;
};

// A probe looks at a code of this many bytes.
constexpr size_t kProbeWindow = 4;
// Whether the probe holds for the code at pos of the n bytes at p: its lead
// stands there, the whole code lies within the bytes and the test holds.
bool ProbeHolds(const ContainerProbe& probe, const uint8_t* p, size_t n, size_t pos);

// The formats that detection knows, in detection priority order. Whoever
// makes a detector, a demultiplexer or a data source hands it the list; the
// library's own is ContainerFormats() (formats/format_list.h).
using FormatList = std::span<const ContainerFormat* const>;
// The format of a file format type or a stream type; null when none answers
// to it.
const ContainerFormat* FormatOfFile(FormatList formats, uint32_t fileFormat);
const ContainerFormat* FormatOfStream(FormatList formats, int streamType);
// The index parser for files of a format type: the format's own, or the null
// parser when it has none.
std::unique_ptr<FileIndexParser> MakeIndexParser(FormatList formats, uint32_t fileFormat);

// The maker for parsers whose constructor takes (buffer, capacity).
template <typename P>
std::unique_ptr<StreamParser> MakePlainStreamParser(BYTE* buffer, uint32_t capacity, const FrameInfo&) {
    return std::unique_ptr<StreamParser>(new (std::nothrow) P(buffer, capacity));
}

// The maker for index parsers built without arguments.
template <typename P>
std::unique_ptr<FileIndexParser> MakePlainIndexParser() {
    return std::unique_ptr<FileIndexParser>(new (std::nothrow) P());
}
