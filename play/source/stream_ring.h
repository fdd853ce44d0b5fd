#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "crit_sec.h"

// The ring buffer between the host, which appends stream bytes, and the
// play thread, which drains them. A write is taken whole or refused whole.
class StreamRing {
public:
    static constexpr uint32_t kMinSize = 51200;
    static constexpr uint32_t kMaxSize = 102400000;

    // The size limits apply to the stream ring of a port; tests may make
    // smaller rings by passing checkLimits = false.
    bool Open(uint32_t size, bool checkLimits = true);
    void Close();
    bool IsOpen();

    // True when all n bytes were appended; false (nothing appended) when they
    // do not fit, when data is null with n > 0, or when there is no ring.
    bool Append(const uint8_t* data, uint32_t n);
    // Appends two pieces as one unit: both or neither.
    bool Append2(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb);
    struct Piece {
        const uint8_t* data;
        uint32_t size;
    };
    // Appends count pieces, in order, as one unit: all or none.
    bool AppendPieces(const Piece* pieces, size_t count);
    // Bytes copied out (at most n); 0 when empty.
    uint32_t Read(uint8_t* out, uint32_t n);
    uint32_t Remaining();
    uint32_t Size();
    void Reset();

private:
    bool FitsLocked(uint64_t n) const;
    void CopyInLocked(const uint8_t* data, uint32_t n);

    CritSec m_cs;
    std::unique_ptr<uint8_t[]> m_ring;
    uint32_t m_size = 0;
    uint32_t m_writePos = 0;  // may run past m_size until the reader wraps
    uint32_t m_readPos = 0;   // always below m_size
};
