#pragma once

#include <cstddef>

#include "qlplayer.h"

// A block of memory straight from the kernel: it reads as zeros, and only the
// pages written are ever resident, so large buffers that are partly used (or
// not used at all) cost nothing beyond what is touched, and making one takes
// no time for its size.
class PageBlock {
public:
    PageBlock() = default;
    // An empty block when the size is 0 or the memory is not there.
    explicit PageBlock(size_t nBytes);
    ~PageBlock();
    PageBlock(PageBlock&& other) noexcept;
    PageBlock& operator=(PageBlock&& other) noexcept;
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;

    BYTE* get() const { return m_p; }
    size_t size() const { return m_n; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset();

private:
    BYTE* m_p = nullptr;
    size_t m_n = 0;
};
