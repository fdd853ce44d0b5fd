/*
 * Builds an MPEG-2 program stream by appending packets to one growing byte buffer, noting for each
 * where it starts, how long it is and where its payload lies. VideoFrame and AudioFrame compose a
 * whole frame from the smaller pieces, then replace the entries those left in m_units with a
 * single one, while m_pes keeps an entry for each PES packet. The pieces depend on no earlier
 * call, so a test may write them in any order.
 */
#include "support/ps_stream_writer.h"

#include <algorithm>
#include <stdexcept>

// Works bit by bit from the top of the register, with no final inversion; for n = 0 it returns the
// initial 0xFFFFFFFF.
uint32_t PsStreamWriter::Crc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint32_t(p[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The 33-bit clock is split around marker bits that must be 1, hence the uneven shifts. An scr of
// 90,000 (0x15F90) gives 44 00 16 FC 84 01, and a muxRate of 20,000 gives 01 38 83, its low two
// bits being markers.
PsStreamWriter& PsStreamWriter::PackHeader(uint64_t scr, bool zeroScr) {
    const uint32_t ext = 0;
    const size_t start = m_bytes.size();
    m_bytes.insert(m_bytes.end(), {0x00, 0x00, 0x01, 0xBA});
    m_bytes.push_back(uint8_t(0x44 | (scr >> 27 & 0x38) | (scr >> 28 & 0x03)));
    m_bytes.push_back(uint8_t(scr >> 20));
    m_bytes.push_back(uint8_t((scr >> 12 & 0xF8) | 0x04 | (scr >> 13 & 0x03)));
    m_bytes.push_back(uint8_t(scr >> 5));
    m_bytes.push_back(uint8_t((scr << 3 & 0xF8) | 0x04 | (ext >> 7 & 0x03)));
    m_bytes.push_back(uint8_t(ext << 1 | 0x01));
    m_bytes.push_back(uint8_t(m_params.muxRate >> 14));
    m_bytes.push_back(uint8_t(m_params.muxRate >> 6));
    m_bytes.push_back(uint8_t(m_params.muxRate << 2 | 0x03));
    m_bytes.push_back(0xF8);  // reserved bits, no stuffing
    // Zeroing after the fact keeps the header at 14 bytes, so offsets stay as they are; the marker
    // bits are wiped along with the clock.
    if (zeroScr)
        std::fill_n(m_bytes.begin() + std::ptrdiff_t(start + 4), 6, uint8_t{0});
    m_units.push_back({WrittenUnit::kOther, start, 14, start + 14, 0, 0});
    return *this;
}

PsStreamWriter& PsStreamWriter::SystemHeader() {
    const size_t start = m_bytes.size();
    // The length of 12 is the six bytes from the rate bound to the reserved byte plus two buffer
    // bounds of three bytes each; another stream's bound would raise it by 3.
    m_bytes.insert(m_bytes.end(), {0x00, 0x00, 0x01, 0xBB, 0x00, 12});
    const uint32_t rateBound = m_params.muxRate;
    m_bytes.push_back(uint8_t(0x80 | rateBound >> 15));
    m_bytes.push_back(uint8_t(rateBound >> 7));
    m_bytes.push_back(uint8_t(rateBound << 1 | 0x01));
    m_bytes.push_back(0x04);  // audio bound 1, not fixed, not constrained
    m_bytes.push_back(0xE1);  // audio and video locked, marker, video bound 1
    m_bytes.push_back(0x7F);  // no packet rate restriction, reserved
    // Buffer bounds: video 1,024 x 1 KiB, audio 32 x 128 bytes.
    m_bytes.insert(m_bytes.end(), {kVideoId, 0xE4, 0x00, kAudioId, 0xC0, 0x20});
    m_units.push_back({WrittenUnit::kOther, start, m_bytes.size() - start, start + 6, 0, 0});
    return *this;
}

// The length of 18 counts six bytes of flags and lengths, two stream entries of four bytes and the
// CRC.
PsStreamWriter& PsStreamWriter::StreamMap() {
    const size_t start = m_bytes.size();
    m_bytes.insert(m_bytes.end(), {0x00, 0x00, 0x01, 0xBC, 0x00, 18, 0xE0, 0xFF, 0x00, 0x00, 0x00, 8});
    m_bytes.insert(m_bytes.end(), {kStreamTypeH264, kVideoId, 0x00, 0x00, kStreamTypeG711A, kAudioId, 0x00, 0x00});
    // The CRC covers the 20 bytes from the start code on, so it has to come after everything else
    // in the map.
    PutBe(m_bytes, Crc32(m_bytes.data() + start, m_bytes.size() - start), 4);
    m_units.push_back({WrittenUnit::kOther, start, m_bytes.size() - start, start + 6, 0, 0});
    return *this;
}

PsStreamWriter& PsStreamWriter::Pes(uint8_t streamId, std::span<const uint8_t> payload, std::optional<uint64_t> pts,
                                    std::optional<uint8_t> headerDataLength, std::optional<uint16_t> packetLength) {
    const size_t headerData = headerDataLength.value_or(pts ? 5 : 0);
    if (pts && headerData < 5)
        throw std::invalid_argument("a PTS takes 5 header bytes");
    const size_t length = 3 + headerData + payload.size();
    // A packetLength given by the caller skips this check, since it is written as it stands
    // whatever the payload's real size.
    if (!packetLength && length > 0xFFFF)
        throw std::invalid_argument("PES payload too long");
    const size_t start = m_bytes.size();
    m_bytes.insert(m_bytes.end(), {0x00, 0x00, 0x01, streamId});
    PutBe(m_bytes, packetLength.value_or(uint16_t(length)), 2);
    m_bytes.push_back(0x80);  // '10', not scrambled
    m_bytes.push_back(pts ? 0x80 : 0x00);
    m_bytes.push_back(uint8_t(headerData));
    // The 33 bits go out as 3, 15 and 15, each group closed by a marker bit: 90,000 becomes 21 00
    // 05 BF 21.
    if (pts) {
        const uint64_t t = *pts;
        m_bytes.push_back(uint8_t(0x21 | (t >> 29 & 0x0E)));
        m_bytes.push_back(uint8_t(t >> 22));
        m_bytes.push_back(uint8_t(t >> 14 | 0x01));
        m_bytes.push_back(uint8_t(t >> 7));
        m_bytes.push_back(uint8_t(t << 1 | 0x01));
    }
    // Nine fixed bytes precede the header data. A PTS has filled five of its bytes already, and
    // the check above ensures that this resize never cuts into them.
    m_bytes.resize(start + 9 + headerData, 0xFF);
    const size_t payloadAt = m_bytes.size();
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    const WrittenUnit::Kind kind = streamId == kAudioId ? WrittenUnit::kAudio : WrittenUnit::kFrame;
    m_pes.push_back({kind, start, m_bytes.size() - start, payloadAt, payload.size(), 0});
    m_units.push_back(m_pes.back());
    return *this;
}

PsStreamWriter& PsStreamWriter::VideoFrame(std::span<const uint8_t> unit, bool key, uint64_t pts) {
    if (m_params.maxPesPayload == 0 || m_params.maxPesPayload > 0xFFFF - 8)
        throw std::invalid_argument("video PES payload between 1 and 65,527 bytes");
    const size_t firstUnit = m_units.size();
    const size_t start = m_bytes.size();
    PackHeader(pts);
    if (key) {
        SystemHeader();
        StreamMap();
    }
    size_t payloadAt = 0;
    // The test for at == 0 gives an empty unit one PES packet too. With the default limit, 150,000
    // bytes go out as 65,000, 65,000 and 20,000.
    for (size_t at = 0; at < unit.size() || at == 0; at += m_params.maxPesPayload) {
        const size_t n = std::min(m_params.maxPesPayload, unit.size() - at);
        Pes(kVideoId, unit.subspan(at, n), at == 0 ? std::optional<uint64_t>(pts) : std::nullopt);
        if (at == 0)
            payloadAt = m_pes.back().payloadOffset;
        if (unit.empty())
            break;
    }
    // The pieces' own entries give way to one for the whole frame.
    m_units.resize(firstUnit);
    // The payload size is the frame's own; when it was split, later PES headers lie between its
    // bytes, so they are not one run from payloadAt.
    m_units.push_back(
        {key ? WrittenUnit::kKeyFrame : WrittenUnit::kFrame, start, m_bytes.size() - start, payloadAt, unit.size(), 0});
    return *this;
}

// Sound is not split: a block too long for one PES packet makes Pes throw.
PsStreamWriter& PsStreamWriter::AudioFrame(std::span<const uint8_t> alaw, uint64_t pts) {
    const size_t firstUnit = m_units.size();
    const size_t start = m_bytes.size();
    if (m_params.audioPackHeader)
        PackHeader(pts);
    Pes(kAudioId, alaw, pts);
    m_units.resize(firstUnit);
    m_units.push_back({WrittenUnit::kAudio, start, m_bytes.size() - start, m_pes.back().payloadOffset, alaw.size(), 0});
    return *this;
}
