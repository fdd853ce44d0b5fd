/*
 * Keeps unread bytes between two positions in a fixed buffer, under one lock. The write position
 * may run past the buffer's size while the read position stays below it, so their difference is
 * the unread count and a full ring differs from an empty one. Reads bring both positions back when
 * they reach the end of the buffer. The methods ending in Locked expect the caller to hold the
 * lock.
 */
#include "stream_ring.h"

#include <cstring>
#include <new>

#include "auto_lock.h"

bool StreamRing::Open(uint32_t size, bool checkLimits) {
    if (size == 0 || (checkLimits && (size < kMinSize || size > kMaxSize)))
        return false;
    std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[size]());
    AutoLock lock(m_cs);
    // A failed allocation also drops the previous ring, whereas a size refused above leaves it as
    // it was.
    m_ring = std::move(ring);
    m_size = m_ring ? size : 0;
    m_writePos = m_readPos = 0;
    return m_ring != nullptr;
}

void StreamRing::Close() {
    AutoLock lock(m_cs);
    m_ring.reset();
    m_size = m_writePos = m_readPos = 0;
}

bool StreamRing::IsOpen() {
    AutoLock lock(m_cs);
    return m_ring != nullptr;
}

bool StreamRing::FitsLocked(uint64_t n) const {
    // Checking n against the size first keeps m_size - n below from wrapping.
    if (!m_ring || n > m_size)
        return false;
    return uint64_t(m_writePos - m_readPos) <= m_size - n;
}

void StreamRing::CopyInLocked(const uint8_t* data, uint32_t n) {
    if (n == 0)
        return;
    // With size 10, write position 8 and 5 bytes, 2 go to the end and 3 to the start, leaving the
    // position at 13. Once past the size, the fit check ensures that a write cannot cross the end
    // again.
    if (m_writePos < m_size && m_writePos + uint64_t(n) > m_size) {
        uint32_t first = m_size - m_writePos;
        std::memcpy(m_ring.get() + m_writePos, data, first);
        std::memcpy(m_ring.get(), data + first, n - first);
    } else {
        std::memcpy(m_ring.get() + m_writePos % m_size, data, n);
    }
    m_writePos += n;
}

bool StreamRing::Append(const uint8_t* data, uint32_t n) {
    const Piece piece{data, n};
    return AppendPieces(&piece, 1);
}

bool StreamRing::Append2(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb) {
    const Piece pieces[2] = {{a, na}, {b, nb}};
    return AppendPieces(pieces, 2);
}

bool StreamRing::AppendPieces(const Piece* pieces, size_t count) {
    // Summed in 64 bits so that large pieces cannot wrap to a total that seems to fit.
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!pieces[i].data && pieces[i].size > 0)
            return false;
        total += pieces[i].size;
    }
    AutoLock lock(m_cs);
    if (!FitsLocked(total))
        return false;
    // One lock covers the check and all copies, so a reader never sees only some of the pieces.
    for (size_t i = 0; i < count; ++i)
        CopyInLocked(pieces[i].data, pieces[i].size);
    return true;
}

uint32_t StreamRing::Read(uint8_t* out, uint32_t n) {
    if (!out)
        return 0;
    AutoLock lock(m_cs);
    if (!m_ring || m_writePos <= m_readPos)
        return 0;
    uint32_t avail = m_writePos - m_readPos;
    if (n > avail)
        n = avail;
    uint32_t toEnd = m_size - m_readPos;
    if (toEnd > n) {
        std::memcpy(out, m_ring.get() + m_readPos, n);
        m_readPos += n;
    } else {
        std::memcpy(out, m_ring.get() + m_readPos, toEnd);
        std::memcpy(out + toEnd, m_ring.get(), n - toEnd);
        // With size 10, read position 6 and write position 13, reading 7 takes 4 bytes and then 3,
        // and both positions become 3. The write position is below twice the size, so the
        // remainder takes off exactly one lap.
        m_readPos = n - toEnd;
        m_writePos %= m_size;
    }
    return n;
}

uint32_t StreamRing::Remaining() {
    AutoLock lock(m_cs);
    return m_ring ? m_writePos - m_readPos : 0;
}

uint32_t StreamRing::Size() {
    AutoLock lock(m_cs);
    return m_size;
}

void StreamRing::Reset() {
    AutoLock lock(m_cs);
    // Drops the unread bytes but keeps the buffer, so appending can continue without another Open.
    m_writePos = m_readPos = 0;
}
