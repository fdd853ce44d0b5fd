#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file64.h"

// The stream header of one AVI stream, as a conversion fills it.
struct AviStreamHeader {
    char fccType[4] = {};     // "vids" or "auds"
    char fccHandler[4] = {};  // "XVID"; audio: 1, 0, 0, 0
    uint32_t dwScale = 0;
    uint32_t dwRate = 0;
    int32_t dwQuality = -1;
    uint32_t dwSampleSize = 0;
};

// Writes an AVI file whose streams are made while it is being written (a
// conversion learns of its sound only when the first block arrives): the
// chunks go into 'movi' as they come, and the headers ('hdrl' with one
// 'strl' per stream), the 'idx1' index and the sizes are written when the
// file is closed. The headers sit in the first 2,048 bytes, padded with
// JUNK, and the 'movi' list's first chunk starts at byte 2,048, the layout
// that players of such files expect. Stands in for the AVIFile services.
//
// A write that fails (a full disk, a file-size limit) ends the chunks. The
// header area is taken when the file is made, so the close can still write
// the headers, and a file whose index does not fit ends behind its last
// whole chunk, without one: it plays up to there.
//
// Not thread-safe: its owner serialises the calls.
class AviWriter {
public:
    static constexpr uint32_t AVIIF_KEYFRAME = 0x10;
    static constexpr size_t kHeaderArea = 2048;
    static constexpr int kMaxStreams = 8;
    static constexpr size_t kMaxFormat = 256;
    // A RIFF file's size field is 32 bits.
    static constexpr uint64_t kRiffLimit = 0xFFFFFFFFu;

    AviWriter() = default;
    ~AviWriter() { Close(); }
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Creates (or truncates) the file; host paths take both separators.
    bool Open(const char* hostPath);
    bool IsOpen() const { return m_file.IsOpen(); }
    // The new stream's number, -1 when no more can be made.
    int CreateStream(const AviStreamHeader& header);
    // The stream's format block (BITMAPINFOHEADER, WAVEFORMATEX).
    bool SetFormat(int stream, const void* pFormat, size_t nLen);
    // One chunk of `samples` samples (video: frames) at position pos of the
    // stream. A video position ahead of the stream's end is reached with
    // empty chunks (dropped frames), so the pictures keep their times. False
    // when the chunk is not written: a failed write, or one that would take
    // the file past the RIFF size limit; then no later chunk is taken
    // either, and the file is still finished on close.
    bool Write(int stream, int64_t pos, int samples, const void* pData, size_t nLen, uint32_t flags);
    // Writes the headers and the index: the file is complete. True when it
    // was written whole.
    bool Close();

    // The size limit, lowered by tests.
    void SetSizeLimit(uint64_t limit) { m_limit = limit; }
    bool Full() const { return m_full; }
    // Chunks not written since the file was opened: failed writes, and
    // chunks refused at the size limit.
    uint64_t LostChunks() const { return m_lost; }

private:
    struct Stream {
        AviStreamHeader header;
        std::vector<uint8_t> format;
        int64_t length = 0;  // positions written: frames or samples
        uint32_t maxChunk = 0;
        char chunkId[4] = {};
    };
    struct IndexEntry {
        char id[4];
        uint32_t flags;
        uint32_t offset;  // from the 'movi' tag
        uint32_t size;
    };

    bool Append(const char id[4], const void* pData, size_t nLen, uint32_t flags);
    // The header area, for a file that ends with the index or without it.
    std::vector<uint8_t> Headers(bool withIndex) const;

    File64 m_file;
    std::vector<Stream> m_streams;
    std::vector<IndexEntry> m_index;
    uint64_t m_end = kHeaderArea;  // where the next chunk goes
    uint64_t m_limit = kRiffLimit;
    bool m_full = false;
    uint64_t m_lost = 0;
};
