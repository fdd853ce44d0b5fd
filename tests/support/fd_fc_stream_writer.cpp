/*
 * Appends FD or FC frames to a byte buffer and lists where each one went. The frame methods call
 * Begin first, which notes the offset and writes the start code, then fill in the rest of the
 * header and the payload. An announced length set by AnnounceNext waits in shared state until the
 * next header that carries a length takes it.
 */
#include "support/fd_fc_stream_writer.h"

#include <algorithm>
#include <cstddef>

// Seconds sit in the low bits and the year, counted from 2000, in the top six, so packed times
// compare in time order from 2000 to 2063.
uint32_t PackTime(int year, int month, int day, int hour, int minute, int second) {
    return uint32_t(second & 0x3F) | uint32_t(minute & 0x3F) << 6 | uint32_t(hour & 0x1F) << 12 |
           uint32_t(day & 0x1F) << 17 | uint32_t(month & 0x0F) << 22 | uint32_t((year - 2000) & 0x3F) << 26;
}

std::vector<uint8_t> FillerPayload(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345;
        // The remainder is 0 to 254, so adding 1 gives 1 to 255 and never 0. The same seed repeats
        // the same bytes.
        out[i] = uint8_t(1 + (x >> 16) % 255);
    }
    return out;
}

// Writes the low bytes of the value first: Put(0x012345, 3) appends 45 23 01.
void FdFcStreamWriter::Put(uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        m_bytes.push_back(uint8_t(value >> (8 * i)));
}

// Clears the pending override as it reads it, so a header must call this exactly once.
uint32_t FdFcStreamWriter::Announced(size_t payloadSize) {
    uint32_t n = m_announce ? m_announced : uint32_t(payloadSize);
    m_announce = false;
    return n;
}

// The offset is taken before the start code goes in. The caller must then write headerSize - 4
// more header bytes, or End() of the recorded frame will not match the buffer.
void FdFcStreamWriter::Begin(WrittenFrame::Kind kind, uint8_t code, size_t headerSize, size_t payloadSize) {
    m_frames.push_back({kind, m_bytes.size(), headerSize, payloadSize});
    m_bytes.insert(m_bytes.end(), {0x00, 0x00, 0x01, code});
}

FdFcStreamWriter& FdFcStreamWriter::IFrame(const IFrameParams& p, std::span<const uint8_t> payload) {
    uint8_t code = m_format == FrameFormat::kFc ? 0xFC : (p.undecoded ? 0xFE : 0xFD);
    Begin(WrittenFrame::kIFrame, code, 16, payload.size());
    m_bytes.push_back(p.variant);
    // Frame rate in bits 0-4 and post mode in bits 5-7: rate 25 with mode 1 gives 25 | 32, or
    // 0x39.
    m_bytes.push_back(uint8_t((p.frameRate & 0x1F) | (p.postMode & 7) << 5));
    m_bytes.push_back(uint8_t(p.width / 8));
    m_bytes.push_back(uint8_t(p.height / 8));
    Put(p.time, 4);
    Put(Announced(payload.size()), 3);
    m_bytes.push_back(p.seq);
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    return *this;
}

FdFcStreamWriter& FdFcStreamWriter::PFrame(std::span<const uint8_t> payload, uint8_t seq) {
    // The two formats swap these codes: 0xFC starts a P-frame in FD but an I-frame in FC.
    Begin(WrittenFrame::kPFrame, m_format == FrameFormat::kFc ? 0xFD : 0xFC, 8, payload.size());
    Put(Announced(payload.size()), 3);
    m_bytes.push_back(seq);
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    return *this;
}

FdFcStreamWriter& FdFcStreamWriter::Audio(Codec codec, uint8_t rateCode, std::span<const uint8_t> payload) {
    Begin(WrittenFrame::kAudio, m_format == FrameFormat::kFc ? 0xFA : 0xF0, 8, payload.size());
    m_bytes.push_back(uint8_t(CodecNumber(codec)));
    m_bytes.push_back(rateCode);
    Put(Announced(payload.size()), 2);
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    return *this;
}

FdFcStreamWriter& FdFcStreamWriter::MotionGrid(std::span<const uint8_t> grid) {
    Begin(WrittenFrame::kMotionGrid, 0xF1, 16, grid.size());
    Put(0, 4);
    Put(0, 4);
    Put(Announced(grid.size()), 4);
    m_bytes.insert(m_bytes.end(), grid.begin(), grid.end());
    return *this;
}

// Has no header, so a pending AnnounceNext stays in force for the frame after it.
FdFcStreamWriter& FdFcStreamWriter::Raw(std::span<const uint8_t> bytes) {
    m_frames.push_back({WrittenFrame::kRaw, m_bytes.size(), 0, bytes.size()});
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

FdFcStreamWriter& FdFcStreamWriter::AnnounceNext(uint32_t length) {
    m_announce = true;
    m_announced = length;
    return *this;
}

// Cuts the bytes alone: the list of frames keeps the full sizes, so the last entry may reach past
// the end of the buffer. Asking for more than there is empties the buffer.
FdFcStreamWriter& FdFcStreamWriter::Truncate(size_t n) {
    m_bytes.erase(m_bytes.end() - std::ptrdiff_t(std::min(n, m_bytes.size())), m_bytes.end());
    return *this;
}
