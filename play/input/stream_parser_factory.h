#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "input/frame_info.h"
#include "input/stream_parser.h"
#include "input/stream_type.h"

// Makes the stream parser of a detected stream type. Each format with a
// parser has one line in the table of stream_parser_factory.cpp; a type
// without a line has no parser yet, and the demultiplexer treats its bytes
// as unrecognised.
class StreamParserFactory {
public:
    // `detected` carries what detection read from the stream's headers
    // (frame rate, picture size and audio format of an AVI stream); most
    // formats ignore it. Null when memory runs out.
    using Maker = std::unique_ptr<StreamParser> (*)(BYTE* buffer, uint32_t capacity, const FrameInfo& detected);

    // Null when the type has no parser, the buffer is null or memory ran out.
    static std::unique_ptr<StreamParser> Create(int streamType, BYTE* buffer, uint32_t capacity,
                                                const FrameInfo& detected);
    static bool HasParser(int streamType);

    // Tests: make `maker` (null: no parser) stand for a stream type until
    // RestoreForTest.
    static void ReplaceForTest(int streamType, Maker maker);
    static void RestoreForTest(int streamType);

    // The maker for parsers whose constructor takes (buffer, capacity).
    template <typename P>
    static std::unique_ptr<StreamParser> MakePlain(BYTE* buffer, uint32_t capacity, const FrameInfo&) {
        return std::unique_ptr<StreamParser>(new (std::nothrow) P(buffer, capacity));
    }
};
