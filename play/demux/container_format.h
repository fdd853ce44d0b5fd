#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

#include "file_index_parser.h"
#include "frame_info.h"
#include "stream_parser.h"

// What the library knows about one container format, in one place: the
// format's own file under formats/ defines its descriptor, and the registry
// (container_format.cpp) lists the descriptors in detection priority order.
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
    // Whether the four-byte code a scan's window holds (big-endian), whose
    // first byte is at h with `after` bytes behind the code, starts this
    // format. A file starts playing at the code.
    using Probe = bool (*)(uint32_t code, const uint8_t* h, size_t after);

    const char* name;
    uint32_t fileFormat;  // FormatType; FORMAT_UNKNOWN when no file of it is opened
    int streamType;       // StreamType; STREAM_NONE when the demultiplexer never meets it
    Probe probeFile;      // the head of a file being opened
    Probe probeStream;    // a block pushed into a stream; null: never detected there
    StreamParserMaker makeStreamParser;  // null: no stream parser yet
    IndexParserMaker makeIndexParser;    // null: nothing to index (the null parser serves)
};

// The registered formats, in detection priority order.
std::span<const ContainerFormat* const> ContainerFormats();
// The format of a file format type or a stream type; null when none answers
// to it. Only-audio FD streams are FD streams.
const ContainerFormat* FormatOfFile(uint32_t fileFormat);
const ContainerFormat* FormatOfStream(int streamType);
// The index parser for files of a format type: the format's own, or the null
// parser when it has none.
std::unique_ptr<FileIndexParser> MakeIndexParser(uint32_t fileFormat);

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
