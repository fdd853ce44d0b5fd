#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec.h"
#include "support/written_unit.h"

// Writes F2 files for tests and tools: 16-byte record headers, video records
// of 1,024 payload bytes (00 00 01 F2) and audio records (00 00 01 F0).
//
// Video header: start code; byte 4 unused; byte 5 bits 3-7 frame rate; the
// 16 bits at 6 hold width / 16 in bits 3-8 and height / 16 in bits 9-15;
// bytes 8-11 the time in seconds since 1970 (UTC); bytes 12-15 the record
// sequence number. Audio header: start code; byte 4 codec; byte 5 sample-rate
// code; bytes 6-7 payload length; 8 unused bytes. Little-endian.
struct F2VideoParams {
    uint32_t width = 352;    // a multiple of 16, at most 1008
    uint32_t height = 288;   // a multiple of 16, at most 2032
    uint8_t frameRate = 25;  // 0-31
};

class F2Writer : public UnitWriter<F2Writer> {
public:
    static constexpr size_t kHeaderSize = 16;
    static constexpr size_t kVideoPayload = 1024;
    static constexpr size_t kVideoRecord = kHeaderSize + kVideoPayload;

    explicit F2Writer(F2VideoParams p = {}) : m_params(p) {}

    // One video record; a payload shorter than 1,024 bytes is padded with
    // zeros, a longer one refused.
    F2Writer& VideoRecord(std::span<const uint8_t> payload, uint32_t unixTime);
    // An elementary stream cut into as many video records as it needs, each
    // stamped with unixTime; the record numbers go on from the last one.
    F2Writer& VideoStream(std::span<const uint8_t> es, uint32_t unixTime);
    F2Writer& Audio(Codec codec, uint8_t rateCode, std::span<const uint8_t> payload);

private:
    F2VideoParams m_params;
    uint32_t m_nextSeq = 0;
};
