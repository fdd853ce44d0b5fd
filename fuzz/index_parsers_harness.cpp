/*
 * Indexes an in-memory file with one of two parsers and checks the result against itself. The
 * parser opens the file by path for CreateIndex, while GetFileInfo, SeekFramePos and the motion
 * search share one File64. The index built first supplies the positions for the walks and the key
 * frames that a motion hit must name. An input that can't be opened or indexed ends the run early,
 * provided that the failed scan left no entries.
 */
#include "fuzz/index_parsers_harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "byte_read.h"
#include "fd_fc.h"
#include "file64.h"
#include "key_frame_index.h"
#include "motion_search.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "index parsers harness: %s\n", what);
    std::abort();
}

constexpr size_t kHead = 9;

// The bytes as a file in memory, named as a path the parsers open.
class MemFile {
public:
    MemFile(const uint8_t* p, size_t n) : m_fd(memfd_create("index-fuzz", MFD_CLOEXEC)) {
        if (m_fd < 0)
            return;
        size_t done = 0;
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        while (done < n) {
            ssize_t w = ::write(m_fd, p + done, n - done);
            if (w <= 0)
                break;
            done += size_t(w);
        }
        m_ok = done == n;
    }
    ~MemFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Ok() const { return m_ok; }
    // The path names the descriptor, so it works only while this object is alive.
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
    int m_fd;
    bool m_ok = false;
};

}  // namespace

void RunIndexParsersHarness(const uint8_t* data, size_t size) {
    if (size < kHead)
        return;
    const bool fc = data[0] & 1;
    // The casts make the corners signed: the bytes FF FF give -1.
    RECT rc{int16_t(Le16(data + 1)), int16_t(Le16(data + 3)), int16_t(Le16(data + 5)), int16_t(Le16(data + 7))};
    const size_t n = size - kHead;
    MemFile mem(data + kHead, n);
    if (!mem.Ok())
        return;
    FdIndexParser fdParser;
    FcIndexParser fcParser;
    // One arm is cast to the base class so that both arms of the conditional share a type.
    FileIndexParser& parser = fc ? static_cast<FileIndexParser&>(fcParser) : fdParser;
    const std::string path = mem.Path();

    File64 file;
    if (!file.Open(path, File64::Mode::Read))
        return;
    uint32_t total = 0;
    PackedTime begin = 0, end = 0;
    parser.GetFileInfo(file, &total, &begin, &end);

    IndexSnapshot x;
    // Starts at the file size and is read back after CreateIndex, which may change it through the
    // pointer.
    std::atomic<int64_t> dataEnd{int64_t(n)};
    if (!parser.CreateIndex(path.c_str(), 0, &x.entries, &x.nTotalFrames, &x.nBeginTime, &x.nEndTime, &dataEnd)) {
        if (!x.entries.empty())
            Fail("a failed scan left entries");
        return;
    }
    // The last entry marks the end of the data, so even one key frame makes two entries.
    if (x.entries.size() < 2)
        Fail("an index without its end entry");
    // A last frame may reach past the bytes; nothing else lies beyond them.
    const uint64_t limit = uint64_t(dataEnd.load());
    for (size_t i = 0; i < x.entries.size(); ++i) {
        const KeyFrameEntry& e = x.entries[i];
        // Positions must strictly rise, while neighbouring entries may share a frame number.
        if (i > 0 && (e.nFilePos <= x.entries[i - 1].nFilePos || e.nFrameNum < x.entries[i - 1].nFrameNum))
            Fail("entries out of order");
        if (i + 1 < x.entries.size() && e.nFilePos + e.nFrameSize > limit)
            Fail("an entry beyond the data");
    }
    if (x.entries.back().nFilePos != limit || x.entries.back().nFrameNum != x.nTotalFrames)
        Fail("an end entry other than the data end and the count");

    for (size_t i = 0; i + 1 < x.entries.size(); ++i) {
        const KeyFrameEntry& e = x.entries[i];
        for (uint32_t k = 0; k < 3; ++k) {
            // With k = 0 the key frame's own number is asked for, and the answer must still lie
            // beyond its start; -1 is accepted as no position.
            const int64_t past = parser.SeekFramePos(file, e.nFrameNum, int64_t(e.nFilePos), e.nFrameNum + k, {});
            if (past != -1 && past <= int64_t(e.nFilePos))
                Fail("a walk that went backwards");
        }
    }

    motion::Settings s;
    s.rc = rc;
    // Bit 0 already chose the parser, so the threshold is the other seven bits, 0 to 127: a first
    // byte of 0x51 gives 40.
    s.threshold = data[0] >> 1;
    motion::RangeOf(x, 0, x.nTotalFrames, 1, &s.firstFrame, &s.lastFrame);
    for (uint32_t direction : {0u, 1u}) {
        uint32_t value = 0;
        // Direction 1 starts from frame 0, direction 0 from the total frame count.
        const uint32_t found = motion::Search(file, x, s, direction, direction ? 0 : x.nTotalFrames, &value);
        if (found == 0)
            continue;
        bool named = false;
        for (const KeyFrameEntry& e : x.entries)
            named = named || e.nFrameNum == found;
        if (!named || value < s.threshold || value > 255)
            Fail("a motion hit that is no key frame");
    }
}
