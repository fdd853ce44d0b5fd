#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec.h"

// Writes FD and FC frame streams, valid or damaged, for tests, tools and
// benchmarks. Payload bytes come from the caller (real H.264 and G.711 from
// the media factory, or FillerPayload).

// A local date and time packed as the frame headers carry it.
uint32_t PackTime(int year, int month, int day, int hour, int minute, int second);

// n bytes that never hold a zero byte, so never a start code.
std::vector<uint8_t> FillerPayload(size_t n, uint32_t seed = 0);

enum class FrameFormat { kFd, kFc };

struct IFrameParams {
    uint32_t width = 704;  // a multiple of 8, at most 2040
    uint32_t height = 576;
    uint8_t frameRate = 25;  // 0-31
    uint8_t postMode = 0;    // 0-7
    uint8_t variant = 0;
    uint32_t time = PackTime(2024, 5, 17, 12, 30, 15);
    uint8_t seq = 0;         // FD: 0 means unnumbered
    bool undecoded = false;  // FD: the 00 00 01 FE code, whose payload is not decoded
};

// Where the writer put each frame or record.
struct WrittenFrame {
    enum Kind { kIFrame, kPFrame, kAudio, kMotionGrid, kRaw };
    Kind kind;
    size_t offset;       // of the start code
    size_t headerSize;   // 16 or 8 (0 for raw bytes)
    size_t payloadSize;  // as written, whatever the header announces
    size_t End() const { return offset + headerSize + payloadSize; }
};

class FdFcStreamWriter {
public:
    explicit FdFcStreamWriter(FrameFormat format = FrameFormat::kFd) : m_format(format) {}

    // FD: 00 00 01 FD (FE when undecoded); FC: 00 00 01 FC. 16-byte header.
    FdFcStreamWriter& IFrame(const IFrameParams& p, std::span<const uint8_t> payload);
    // FD: 00 00 01 FC; FC: 00 00 01 FD. 8-byte header, seq in byte 7.
    FdFcStreamWriter& PFrame(std::span<const uint8_t> payload, uint8_t seq = 0);
    // FD: 00 00 01 F0; FC: 00 00 01 FA. Codec, sample-rate code, 16-bit length.
    FdFcStreamWriter& Audio(Codec codec, uint8_t rateCode, std::span<const uint8_t> payload);
    // 00 00 01 F1, 8 unused bytes, 32-bit grid length, the grid (one motion
    // level per 16 x 16 cell, row by row). Recorded FD files put it behind an
    // I-frame.
    FdFcStreamWriter& MotionGrid(std::span<const uint8_t> grid);
    // Bytes as they are: junk between frames, or hand-made damage.
    FdFcStreamWriter& Raw(std::span<const uint8_t> bytes);

    // Damage: the next header announces `length` in place of its payload's size.
    FdFcStreamWriter& AnnounceNext(uint32_t length);
    // Damage: drops the last n bytes written (a frame cut short).
    FdFcStreamWriter& Truncate(size_t n);

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    const std::vector<WrittenFrame>& Frames() const { return m_frames; }

private:
    void Begin(WrittenFrame::Kind kind, uint8_t code, size_t headerSize, size_t payloadSize);
    uint32_t Announced(size_t payloadSize);
    void Put(uint32_t value, int bytes);  // little-endian

    FrameFormat m_format;
    std::vector<uint8_t> m_bytes;
    std::vector<WrittenFrame> m_frames;
    bool m_announce = false;
    uint32_t m_announced = 0;
};
