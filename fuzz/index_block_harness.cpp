/*
 * Parses a serialized key-frame index, questions it and serializes it again, aborting on an
 * inconsistent answer. A block that the reader refuses ends the run quietly. An accepted one goes
 * through Query twice, once per input value, and then through the writer's size query,
 * short-buffer and full-buffer cases, whose output must match the input bytes.
 */
#include "fuzz/index_block_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "byte_read.h"
#include "index_block.h"
#include "key_frame_index.h"
#include "motion_search.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "index block harness: %s\n", what);
    std::abort();
}

constexpr size_t kQueryBytes = 9;

void Query(const IndexSnapshot& x, uint32_t value, uint32_t type) {
    const size_t n = x.entries.size();
    // Starts out of range, so a kEntry answer that leaves the index unset fails the check below.
    size_t i = n;
    bool enclosed = false;
    const keyindex::Found at = keyindex::AtOrBefore(x, value, type, &i, &enclosed);
    if (at == keyindex::Found::kEntry) {
        // An enclosed value lies between two entries, so entry i + 1 must exist too.
        if (i >= n || (enclosed && i + 1 >= n))
            Fail("an entry outside the index");
        (void)keyindex::ToKeyFramePos(x, i);
    }
    size_t j = n;
    // Entry 0 can't be a next entry, as nothing comes before it.
    if (keyindex::After(x, value, type, &j) == keyindex::Found::kEntry && (j == 0 || j >= n))
        Fail("a next entry outside the index");
    (void)keyindex::TimeOfFrame(x, value);
    (void)keyindex::TimeAtPosition(x, int64_t(value));
    uint32_t first = 0, last = 0;
    // The XOR gives a second bound that differs from value and may be above or below it, so
    // reversed ranges are tried too.
    motion::RangeOf(x, value, value ^ 0x5A5A5A5Au, type, &first, &last);
}

}  // namespace

void RunIndexBlockHarness(const uint8_t* data, size_t size) {
    if (size < kQueryBytes)
        return;
    const uint32_t a = Le32(data), b = Le32(data + 4), type = data[8] % 4;
    const size_t n = size - kQueryBytes;
    // An exact-size copy, so that a read past the block is caught.
    std::unique_ptr<BYTE[]> block(new BYTE[n ? n : 1]);
    if (n)
        std::memcpy(block.get(), data + kQueryBytes, n);
    std::optional<IndexSnapshot> x = indexblock::Read(block.get(), n);
    if (!x)
        return;
    // The division rounds down, so a partial record at the end of the block must not become an
    // entry.
    if (x->entries.size() != (n - indexblock::kHeaderSize) / indexblock::kEntrySize)
        Fail("entries other than the block's whole records");
    Query(*x, a, type);
    Query(*x, b, type);
    // Equal neighbouring positions pass; a smaller one after a larger one does not.
    for (size_t k = 1; k < x->entries.size(); ++k)
        if (x->entries[k].nFilePos < x->entries[k - 1].nFilePos)
            Fail("positions that fall back");

    // Out and in again: the same header and entries, the same 32-bit words.
    const KeyFrameIndexHeader head{x->nBeginTime, x->nEndTime, x->nTotalFrames, x->nHeadOffset, x->nFormatType};
    DWORD need = 0;
    if (indexblock::Write(head, &x->entries, nullptr, &need) != 0)
        Fail("a size query that wrote");
    const size_t whole = indexblock::kHeaderSize + x->entries.size() * indexblock::kEntrySize;
    if (need != whole)
        Fail("a block size other than the header and the entries");
    std::vector<BYTE> out(need);
    // One byte short: the writer must refuse with 0 and put the full size back into small.
    DWORD small = need - 1;
    if (indexblock::Write(head, &x->entries, out.data(), &small) != 0 || small != need)
        Fail("a buffer too small was written");
    if (indexblock::Write(head, &x->entries, out.data(), &need) != 1)
        Fail("the block was not written");
    // Compares whole bytes and not n, since a partial record at the end is not written back.
    if (std::memcmp(out.data(), block.get(), whole) != 0)
        Fail("the block came back changed");
}
