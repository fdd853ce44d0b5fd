#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "stream_parser.h"

// MPEG-2 program streams as network cameras send them: H.264 on stream id
// 0xE0 and G.711 A-law on 0xC0, a pack header in front of every video frame,
// a system header or program stream map behind the pack header of a key
// frame. The base cuts the stream into PES packets; this parser joins the
// video PES payloads of one frame into one access unit and hands each frame
// on as an FD frame: a 16-byte I-frame or 8-byte P-frame header written in
// place directly in front of the unit, audio behind an 8-byte F0 header.
//
// Each video frame carries its own time: tTime in seconds and nTimeMs from
// the system clock reference of the pack it began in (none for a frame
// without one), while its FD header keeps the pack's clock bytes.
//
// A frame spread over several PES packets is complete only when the next
// frame's first PES (the next time stamp) arrives; that PES is held back and
// handed on by the next GetNextFrame, as long as no InputData or Reset came
// between.
class PsParser : public StreamParser {
public:
    static constexpr uint32_t kAssemblySize = 511984;
    static constexpr uint32_t kAudioPayloadMax = 4092;
    static constexpr uint32_t kFrameRate = 25;
    // PES payloads from this size on announce more PES of the same frame.
    static constexpr uint32_t kContinuedPayload = 61440;
    // A key PES payload of this size or more holds a whole frame.
    static constexpr uint32_t kLargeKeyPayload = 48;

    explicit PsParser(BYTE* buffer, uint32_t capacity = kBufSize);

    bool IsSync(uint32_t window) const override;
    bool ParseHeader() override;
    bool CheckTail() override;
    int InputData(const BYTE* pData, int nLen) override;
    FrameInfo* GetNextFrame() override;
    int Reset(int nMode) override;

    // The parser's own areas (header, assembly and audio): frames it hands on
    // point into them.
    bool OwnsBytes(const BYTE* p, size_t len) const override {
        return p >= m_area && p <= m_area + sizeof(m_area) && len <= size_t(m_area + sizeof(m_area) - p);
    }

private:
    static constexpr size_t kHeaderArea = 16;
    static constexpr size_t kAudioHeader = 8;
    static constexpr size_t kAudioAt = kHeaderArea + kAssemblySize;

    // What one PES taken from the base becomes.
    FrameInfo* Handle(const FrameInfo& pes);
    FrameInfo* FrameVideo();
    FrameInfo* FrameAudio(const FrameInfo& pes);
    FrameInfo* Skipped(const FrameInfo& pes);
    void ClearAssembly();
    // nTimeMs of a frame whose pack carries the clock reference given.
    uint32_t StampMs(int64_t clock);

    BYTE* Assembly() { return m_area + kHeaderArea; }

    // Header area, assembly buffer and audio area, in this order.
    BYTE m_area[kHeaderArea + kAssemblySize + kAudioHeader + kAudioPayloadMax];
    uint32_t m_assembled = 0;
    // nTimeMs of the PES the unit in assembly began with (0: none).
    uint32_t m_unitMs = 0;
    // The stream's clock at the last pack, unwrapped; a reset keeps it, as
    // the stream goes on with the same clock.
    int64_t m_clock = 0;
    bool m_clockKnown = false;
    // The PES held back while the unit before it went out.
    FrameInfo m_pending{};
    bool m_hasPending = false;
    // The last key PES: the size its parameter set gave, and the subtype,
    // time and mode the next completed unit takes.
    FrameInfo m_saved{};
    // The unit outgrew the assembly buffer: video PES are passed over until
    // the next time-stamped one.
    bool m_discarding = false;
    // The record handed on last; the parser's own, never the pool's.
    FrameInfo m_out{};
};
