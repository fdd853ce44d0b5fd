#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/written_unit.h"

// Writes MPEG-2 program streams as network cameras send them: a pack header
// in front of every video frame, a system header and a program stream map
// (H.264 on 0xE0, G.711 A-law on 0xC0) behind the pack header of each key
// frame, and the frame's bytes in as many PES packets of stream id 0xE0 as it
// needs, the first with a PTS. Audio goes in PES packets of id 0xC0, each
// with a PTS, by default behind a pack header of its own.
//
// The pieces are public too, so that tests can build damaged streams:
// packs with odd SCR bytes, PES packets with wrong lengths, other stream
// ids, garbage between packets.
struct PsWriterParams {
    size_t maxPesPayload = 65000;  // payload bytes per video PES (at most 65,527)
    bool audioPackHeader = true;   // a pack header in front of each audio PES
    uint32_t muxRate = 20000;      // in units of 50 bytes/s
};

class PsStreamWriter : public UnitWriter<PsStreamWriter> {
public:
    static constexpr uint8_t kVideoId = 0xE0;
    static constexpr uint8_t kAudioId = 0xC0;
    static constexpr uint8_t kStreamTypeH264 = 0x1B;
    static constexpr uint8_t kStreamTypeG711A = 0x90;

    explicit PsStreamWriter(PsWriterParams p = {}) : m_params(p) {}

    // One access unit (Annex B bytes) at a 90 kHz time stamp. Its unit spans
    // the pack header to the last PES; payloadOffset is that of the first PES.
    PsStreamWriter& VideoFrame(std::span<const uint8_t> unit, bool key, uint64_t pts90k);
    PsStreamWriter& AudioFrame(std::span<const uint8_t> alaw, uint64_t pts90k);

    // Pieces. PackHeader with zeroScr writes zeros in the six bytes behind
    // its start code (the clock reference and its extension).
    PsStreamWriter& PackHeader(uint64_t scr90k, bool zeroScr = false);
    PsStreamWriter& SystemHeader();
    PsStreamWriter& StreamMap();
    // A PES packet: PTS when given; headerDataLength (default 5 with a PTS,
    // else 0) stuffed with 0xFF beyond the PTS; packetLength replaces the
    // 16-bit PES_packet_length when given.
    PsStreamWriter& Pes(uint8_t streamId, std::span<const uint8_t> payload, std::optional<uint64_t> pts,
                        std::optional<uint8_t> headerDataLength = {}, std::optional<uint16_t> packetLength = {});

    // The payload pieces of every PES written, in order (offset, size).
    const std::vector<WrittenUnit>& PesPackets() const { return m_pes; }

    // MPEG-2 CRC-32 (polynomial 0x04C11DB7, no reflection, initial all ones).
    static uint32_t Crc32(const uint8_t* p, size_t n);

private:
    PsWriterParams m_params;
    std::vector<WrittenUnit> m_pes;
};
