#pragma once

#include <cstdint>
#include <memory>

#include "container_format.h"
#include "frame_info.h"
#include "lead_scan.h"
#include "page_block.h"
#include "qlplayer.h"
#include "stream_parser.h"
#include "stream_type.h"

// The front of a port's parsing: recognises the frame format from the bytes
// themselves, makes that format's parser on its own assembly buffer and
// feeds it. Until a format is found every block runs detection on its own,
// and blocks without a recognisable format are dropped. Some formats keep
// detection running (sound frames, until video arrives). The formats and
// their order are the list it is handed; it knows none of them itself.
// No lock: one thread feeds it.
class StreamDemuxer {
public:
    static constexpr uint32_t kAssemblySize = StreamParser::kBufSize;
    // Once a format test holds beyond this many bytes of a block, detection
    // stops looking.
    static constexpr uint32_t kDetectSpan = 51200;

    // Type STREAM_FD starts with the FD parser; anything else detects.
    // nParam has no effect. The list outlives the demultiplexer.
    explicit StreamDemuxer(FormatList formats, int nType = STREAM_NONE, int nParam = 0);
    ~StreamDemuxer();
    StreamDemuxer(const StreamDemuxer&) = delete;
    StreamDemuxer& operator=(const StreamDemuxer&) = delete;

    // The parser's result (0; -1 for an empty block); -1 when no format was
    // found (the block is not kept) or no parser exists.
    int InputData(const BYTE* pData, int nLen);
    // Null while no format is known. A record stays valid until the next
    // InputData or Reset.
    FrameInfo* GetNextFrame();
    // nMode 0 with nType STREAM_FD: switch to the FD parser. nMode 0 with any
    // other type: detect again from the next block (the old parser stays
    // until then). Other modes go to the parser's Reset (2 keeps everything,
    // others flush). Before any format is known the result is -1 (yet the
    // switch to FD happens), else 0.
    int Reset(int nMode, int nType);
    int GetType() const { return nStreamType; }
    // Examines one block; 0 when it chose a format (or found again the one
    // that keeps detection going), -1 when it found none.
    int Detect(const BYTE* pData, int nLen);

    StreamParser* Parser() const { return pParser.get(); }
    // Whether a frame's bytes lie in the current parser's own storage (the
    // copies some formats hand out in place of their input's bytes).
    bool ParserOwns(const BYTE* p, size_t len) const { return pParser && pParser->OwnsBytes(p, len); }
    const BYTE* AssemblyBuffer() const { return assemblyBuf.get(); }

private:
    // Makes the parser of a type and puts it in place of the current one;
    // false (nothing changed) when the type has no parser.
    bool Switch(int type, const FrameInfo& detected);

    const FormatList m_formats;
    const ProbeTable m_probes;  // the formats' stream probes

    // Outlives every parser made on it. Its own pages: only the part that
    // frames have reached is ever resident.
    PageBlock assemblyBuf;
    std::unique_ptr<StreamParser> pParser;
    int nStreamType = STREAM_NONE;
    bool bDetecting = false;  // the format found keeps detection going
};
