/*
 * Writes each input to a scratch file, has AviIndexParser index it, and checks what the parser
 * promises about the result. A broken rule aborts, which a fuzzer sees as a crash. Inputs the
 * parser rejects end early; for the others, frames are then sought from the first few key frames.
 */
#include "fuzz/avi_index_harness.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>

#include "avi.h"
#include "file64.h"

namespace {

constexpr uint32_t kMaxWalk = 64;  // frames walked from each key frame

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// A constant time keeps runs of one input repeatable; like time(), it also stores through a
// non-null pointer.
time_t FixedClock(time_t* out) {
    const time_t t = 1700000000;
    if (out)
        *out = t;
    return t;
}

// The file every input is written to, made once per process and removed
// when it ends.
struct Scratch {
    std::string path;
    Scratch() {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/ql_avi_index_XXXXXX";
        // mkstemp writes the final name into path; only the name is kept.
        const int fd = mkstemp(path.data());
        Check(fd >= 0);
        close(fd);
    }
    ~Scratch() { unlink(path.c_str()); }
};

const std::string& ScratchFile() {
    static const Scratch scratch;
    return scratch.path;
}

}  // namespace

void RunAviIndexHarness(const uint8_t* data, size_t size) {
    const std::string& path = ScratchFile();
    {
        File64 out;
        Check(out.Open(path, File64::Mode::CreateWrite));
        Check(size == 0 || out.Write(data, size));
    }
    AviIndexParser parser(&FixedClock);
    KeyFrameIndex index;
    uint32_t total = 0;
    PackedTime begin = 0, end = 0;
    std::atomic<int64_t> dataEnd{int64_t(size)};
    const bool built = parser.CreateIndex(path.c_str(), 0, &index, &total, &begin, &end, &dataEnd);
    // The parser may move the data end, but not outside the file.
    Check(dataEnd.load() >= 0 && dataEnd.load() <= int64_t(size));
    if (!built) {
        Check(index.empty());
        return;
    }
    // With the ascending order checked below, this keeps every key frame under total.
    Check(!index.empty() && index.back().nFrameNum < total);
    for (size_t i = 1; i < index.size(); ++i)
        Check(index[i].nFrameNum > index[i - 1].nFrameNum);
    File64 file;
    Check(file.Open(path, File64::Mode::Read));
    for (size_t i = 0; i < index.size() && i < 8; ++i) {
        const KeyFrameEntry& k = index[i];
        // The walk stops before the next key frame: from 100 with the next at 300, it covers 100
        // to 163.
        const uint32_t last = i + 1 < index.size() ? index[i + 1].nFrameNum : total;
        for (uint32_t to = k.nFrameNum; to < last && to - k.nFrameNum < kMaxWalk; ++to) {
            const int64_t pos = parser.SeekFramePos(file, k.nFrameNum, int64_t(k.nFilePos), to, {});
            Check(pos == -1 || pos >= int64_t(k.nFilePos) + 8);
        }
    }
}
