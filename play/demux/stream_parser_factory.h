#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "container_format.h"
#include "stream_type.h"

// Makes the stream parser of a detected stream type, from the format of the
// list that answers to it; a type whose format has no parser yet has none, and the
// demultiplexer treats its bytes as unrecognised.
class StreamParserFactory {
public:
    // `detected` carries what detection read from the stream's headers
    // (frame rate, picture size and audio format of an AVI stream); most
    // formats ignore it. Null when memory runs out.
    using Maker = ContainerFormat::StreamParserMaker;

    // Null when the type has no parser, the buffer is null or memory ran out.
    static std::unique_ptr<StreamParser> Create(FormatList formats, int streamType, BYTE* buffer, uint32_t capacity,
                                                const FrameInfo& detected);

    // Tests: make `maker` (null: no parser) stand for a stream type until
    // RestoreForTest.
    static void ReplaceForTest(int streamType, Maker maker);
    static void RestoreForTest(int streamType);
};
