#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class File64;

// A read window over a file for parsers that look at small headers and jump
// or step from one to the next: a byte-by-byte resynchronisation costs one
// read per window, not one per byte. A jump far past the window reads a
// small piece only, so a walk over large frames touches little more than
// their headers.
class FileWindow {
public:
    static constexpr size_t kWindowSize = 64 * 1024;
    static constexpr size_t kJumpRead = 4096;  // what a far jump reads first

    explicit FileWindow(const File64& file);

    // Up to n bytes (n at most kWindowSize) at pos: *pGot of them are there,
    // fewer only at the end of the file. Null when a read fails or pos is
    // negative.
    const uint8_t* Peek(int64_t pos, size_t n, size_t* pGot);
    // Forgets what was read (the file changed under it).
    void Drop() { m_len = 0; }
    // Bytes taken from the file so far.
    uint64_t BytesRead() const { return m_bytesRead; }

private:
    const File64& m_file;
    std::unique_ptr<uint8_t[]> m_buf;
    int64_t m_start = 0;  // file position of m_buf[0]
    size_t m_len = 0;     // valid bytes in m_buf
    uint64_t m_bytesRead = 0;
};
