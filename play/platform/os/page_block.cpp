#include "page_block.h"

#include <sys/mman.h>

#include <utility>

PageBlock::PageBlock(size_t nBytes) {
    if (nBytes == 0)
        return;
    void* p = mmap(nullptr, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return;
    // Where huge pages are on for every mapping, one written byte would make
    // 2 MiB resident; these blocks are meant to cost only what is written.
    madvise(p, nBytes, MADV_NOHUGEPAGE);
    m_p = static_cast<BYTE*>(p);
    m_n = nBytes;
}

PageBlock::~PageBlock() { reset(); }

PageBlock::PageBlock(PageBlock&& other) noexcept
    : m_p(std::exchange(other.m_p, nullptr)), m_n(std::exchange(other.m_n, 0)) {}

PageBlock& PageBlock::operator=(PageBlock&& other) noexcept {
    if (this != &other) {
        reset();
        m_p = std::exchange(other.m_p, nullptr);
        m_n = std::exchange(other.m_n, 0);
    }
    return *this;
}

void PageBlock::reset() {
    if (m_p)
        munmap(m_p, m_n);
    m_p = nullptr;
    m_n = 0;
}
