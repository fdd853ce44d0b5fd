/*
 * Appends fixed-size F2 video records and variable-size audio records to one byte buffer.
 * VideoStream cuts its input and calls VideoRecord for each piece, which pads it, numbers it and
 * records its place; Audio stands outside that numbering.
 */
#include "support/f2_writer.h"

#include <algorithm>
#include <stdexcept>

F2Writer& F2Writer::VideoRecord(std::span<const uint8_t> payload, uint32_t unixTime) {
    if (payload.size() > kVideoPayload)
        throw std::invalid_argument("an F2 video record holds 1,024 bytes");
    if (m_params.width % 16 || m_params.height % 16 || m_params.width > 63 * 16 || m_params.height > 127 * 16)
        throw std::invalid_argument("F2 picture sizes are multiples of 16 up to 1008 x 2032");
    const size_t start = m_bytes.size();
    m_bytes.insert(m_bytes.end(), {0x00, 0x00, 0x01, 0xF2, 0x00, uint8_t((m_params.frameRate & 0x1F) << 3)});
    // 352 x 288 gives 22 << 3 | 18 << 9, or 0x24B0, stored as B0 24. The limits of 63 and 127
    // units checked above fill the 6 and 7 bits available.
    PutLe(m_bytes, (m_params.width / 16) << 3 | (m_params.height / 16) << 9, 2);
    PutLe(m_bytes, unixTime, 4);
    PutLe(m_bytes, m_nextSeq, 4);
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    m_bytes.resize(start + kVideoRecord, 0);
    // The unit spans the whole record, but its payload size leaves out the padding.
    m_units.push_back({WrittenUnit::kFrame, start, kVideoRecord, start + kHeaderSize, payload.size(), m_nextSeq});
    ++m_nextSeq;
    return *this;
}

F2Writer& F2Writer::VideoStream(std::span<const uint8_t> es, uint32_t unixTime) {
    // 3,000 bytes make records of 1,024, 1,024 and 952 bytes; an empty stream makes none.
    for (size_t at = 0; at < es.size(); at += kVideoPayload)
        VideoRecord(es.subspan(at, std::min(kVideoPayload, es.size() - at)), unixTime);
    return *this;
}

F2Writer& F2Writer::Audio(Codec codec, uint8_t rateCode, std::span<const uint8_t> payload) {
    if (payload.size() > 0xFFFF)
        throw std::invalid_argument("an F2 audio record holds at most 65,535 bytes");
    const size_t start = m_bytes.size();
    m_bytes.insert(m_bytes.end(), {0x00, 0x00, 0x01, 0xF0, uint8_t(CodecNumber(codec)), rateCode});
    PutLe(m_bytes, payload.size(), 2);
    PutLe(m_bytes, 0, 8);
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    m_units.push_back(
        {WrittenUnit::kAudio, start, kHeaderSize + payload.size(), start + kHeaderSize, payload.size(), 0});
    return *this;
}
