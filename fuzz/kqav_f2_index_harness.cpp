/*
 * Writes the input to one reusable in-memory file and runs two index parsers over it in turn.
 * RunOne builds an index by path, checks its positions against the file size, then walks from its
 * first entries through a separately opened File64. A failed build is not an error, but entries it
 * leaves behind are still checked and walked.
 */
#include "fuzz/kqav_f2_index_harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "f2.h"
#include "file64.h"
#include "kqav.h"

namespace {

[[noreturn]] void Fail(const char* format, const char* what) {
    std::fprintf(stderr, "KQAV and F2 index harness: %s: %s\n", format, what);
    std::abort();
}

// The file the parsers open by name: an in-memory file of this process,
// rewritten for every input.
const std::string& FilePath() {
    // Made once and never closed, so the path stays valid for the whole process.
    static const std::string path = [] {
        const int fd = memfd_create("kqav-f2-index-fuzz", MFD_CLOEXEC);
        if (fd < 0)
            std::abort();
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

bool WriteFile(const uint8_t* bytes, size_t n) {
    File64 f;
    // Emptied first, or a shorter input would keep the tail of a longer one before it.
    if (!f.Open(FilePath(), File64::Mode::ReadWrite) || ::ftruncate(f.Fd(), 0) != 0)
        return false;
    return n == 0 || f.Write(bytes, n);
}

void RunOne(FileIndexParser* parser, const char* name, uint32_t headOffset, int64_t size) {
    KeyFrameIndex index;
    uint32_t total = 0;
    PackedTime begin = 0, end = 0;
    std::atomic<int64_t> dataEnd{size};
    const bool built = parser->CreateIndex(FilePath().c_str(), headOffset, &index, &total, &begin, &end, &dataEnd);
    if (built && index.empty())
        Fail(name, "an index without entries");
    for (const KeyFrameEntry& e : index) {
        // A position equal to the size passes, so an entry may mark the end of the file.
        if (e.nFilePos > uint64_t(size))
            Fail(name, "an entry beyond the file");
    }
    File64 file;
    if (!file.Open(FilePath(), File64::Mode::Read))
        std::abort();
    // At most 8 entries with 4 walks apiece, which bounds the cost at 32 walks per parser.
    for (size_t i = 0; i < std::min<size_t>(index.size(), 8); ++i) {
        for (uint32_t k = 0; k < 4; ++k) {
            const int64_t pos = parser->SeekFramePos(file, index[i].nFrameNum, int64_t(index[i].nFilePos),
                                                     index[i].nFrameNum + k, {});
            // For an entry at 100, the results -1, 0 and 101 pass, while -2 and 100 abort.
            if (pos < -1 || (pos > 0 && pos <= int64_t(index[i].nFilePos)))
                Fail(name, "a walk that went backwards");
        }
    }
    parser->GetFileInfo(file, &total, &begin, &end);
}

}  // namespace

void RunKqavF2IndexHarness(const uint8_t* data, size_t size) {
    if (size == 0)
        return;
    const size_t n = size - 1;
    if (!WriteFile(data + 1, n))
        std::abort();
    // Keeps the offset within the file: a first byte of 200 with 10 bytes behind it gives 10.
    const uint32_t headOffset = std::min<uint32_t>(data[0], uint32_t(n));
    KQAVIndexParser kqav;
    F2IndexParser f2;
    RunOne(&kqav, "KQAV", headOffset, int64_t(n));
    RunOne(&f2, "F2", headOffset, int64_t(n));
}
