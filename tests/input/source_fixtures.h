#pragma once

// Small makers shared by the data-source suites: file bytes, packed times, a
// key-frame index, and an index parser whose behaviour a test chooses.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file64.h"
#include "file_index_parser.h"

namespace fixtures {

// Bytes that never form a start code: 0x20..0x7F.
inline std::string Filler(size_t n, size_t seed = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(0x20 + (i * 7 + seed) % 0x60);
    return s;
}

inline void Put(std::string& s, size_t at, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        s[at + i] = static_cast<char>(bytes[i]);
}

// An FD I-frame header of a 352 x 288 picture at 25 frames a second.
inline const std::vector<uint8_t> kFdIFrame = {0x00, 0x00, 0x01, 0xFD, 0x00, 0x19, 0x2C, 0x24,
                                               0x11, 0x11, 0x11, 0x11, 0x00, 0x00, 0x00, 0x00};
inline const std::vector<uint8_t> kF0 = {0x00, 0x00, 0x01, 0xF0};

inline PackedTime Pack(int year, int month, int day, int hour, int minute, int second) {
    return PackedTime(second) | PackedTime(minute) << 6 | PackedTime(hour) << 12 | PackedTime(day) << 17 |
           PackedTime(month) << 22 | PackedTime(year - 2000) << 26;
}

// Key frames at frames 0, 25 and 50 (one second apart), and the end entry at 75.
inline KeyFrameIndex FourEntries() {
    KeyFrameIndex index;
    for (uint32_t i = 0; i < 4; ++i) {
        KeyFrameEntry e;
        e.nFilePos = 16 + 1000 * i;
        e.nFrameSize = i < 3 ? 500 : 0;
        e.nFrameNum = 25 * i;
        e.nFrameRate = 25;
        e.nTime = Pack(2021, 6, 1, 12, 0, int(i));
        index.push_back(e);
    }
    return index;
}

// An index parser that records its calls; its index scan is the test's.
class FakeParser : public FileIndexParser {
public:
    using Scan = std::function<bool(FakeParser& self, KeyFrameIndex* pIndex, uint32_t* pTotal, PackedTime* pBegin,
                                    PackedTime* pEnd, std::atomic<int64_t>* pDataEnd)>;
    explicit FakeParser(Scan scan = nullptr) : m_scan(std::move(scan)) {}

    bool CreateIndex(const char* szFileName, uint32_t nHeadOffset, KeyFrameIndex* pIndex, uint32_t* pTotal,
                     PackedTime* pBegin, PackedTime* pEnd, std::atomic<int64_t>* pDataEnd) override {
        ++createCalls;
        fileName = szFileName;
        headOffset = nHeadOffset;
        return m_scan && m_scan(*this, pIndex, pTotal, pBegin, pEnd, pDataEnd);
    }
    int64_t SeekFramePos(const File64& file, uint32_t nFromFrame, int64_t nFromPos, uint32_t nToFrame,
                         const WalkStop&) override {
        fileOpen = file.IsOpen();
        fromFrame = nFromFrame;
        fromPos = nFromPos;
        toFrame = nToFrame;
        return 123456;
    }
    void GetFileInfo(const File64&, uint32_t* pTotal, PackedTime* pBegin, PackedTime* pEnd) override {
        ++infoCalls;
        *pTotal = 250;
        *pBegin = Pack(2020, 1, 1, 0, 0, 0);
        *pEnd = Pack(2020, 1, 1, 0, 0, 10);
    }

    std::atomic<int> createCalls{0};
    int infoCalls = 0;
    std::string fileName;
    uint32_t headOffset = 0;
    bool fileOpen = false;
    uint32_t fromFrame = 0, toFrame = 0;
    int64_t fromPos = 0;

private:
    Scan m_scan;
};

}  // namespace fixtures
