#include "file_window.h"

#include <algorithm>
#include <cstring>

#include "file64.h"

FileWindow::FileWindow(const File64& file) : m_file(file), m_buf(new uint8_t[kWindowSize]) {}

const uint8_t* FileWindow::Peek(int64_t pos, size_t n, size_t* pGot) {
    *pGot = 0;
    if (pos < 0)
        return nullptr;
    n = std::min(n, kWindowSize);
    const int64_t end = m_start + static_cast<int64_t>(m_len);
    if (pos >= m_start && pos + static_cast<int64_t>(n) <= end) {
        *pGot = n;
        return m_buf.get() + (pos - m_start);
    }
    // Keep the bytes of the old window that the new one starts with; read
    // the rest. A step just past the window reads a whole window; a jump
    // well beyond it a small piece, enough for a header and a few bytes.
    size_t keep = 0;
    if (pos >= m_start && pos < end) {
        keep = static_cast<size_t>(end - pos);
        std::memmove(m_buf.get(), m_buf.get() + (pos - m_start), keep);
    }
    const bool far = pos > end + static_cast<int64_t>(kWindowSize) || pos < m_start;
    const size_t want = std::max(n, far ? kJumpRead : kWindowSize);
    m_start = pos;
    m_len = keep;
    while (m_len < want) {
        int64_t r = m_file.ReadAt(pos + static_cast<int64_t>(m_len), m_buf.get() + m_len, want - m_len);
        if (r < 0) {
            m_len = 0;
            return nullptr;
        }
        if (r == 0)
            break;
        m_len += static_cast<size_t>(r);
        m_bytesRead += static_cast<uint64_t>(r);
    }
    *pGot = std::min(n, m_len);
    return m_buf.get();
}
