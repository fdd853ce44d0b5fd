#include "avi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "byte_read.h"
#include "container_format.h"
#include "file64.h"
#include "file_window.h"
#include "format_type.h"
#include "packed_time.h"
#include "stream_type.h"

namespace {
constexpr uint32_t kVideoTag = Tag("00dc");
constexpr uint32_t kAudioTag = Tag("01wb");
// What may follow a chunk: the next chunk, or the index behind the last one.
constexpr uint32_t kTailTags[] = {kVideoTag, kAudioTag, Tag("idx1")};
constexpr uint32_t kChunkHeader = 8;

// Bytes behind "vids" up to the end of its rate: handler, flags, priority
// and language, initial frames, scale, rate.
constexpr size_t kVidsFields = 24;

constexpr std::string_view kRiff{"RIFF", 4};

// A file is AVI from its "RIFF" on, and plays from its first byte wherever
// the tag lies; a stream is AVI when "AVI " follows the RIFF size.
bool AviFileProbe(uint32_t code, const uint8_t*, size_t) { return code == Tag("RIFF"); }
bool AviStreamProbe(uint32_t code, const uint8_t* h, size_t after) {
    return code == Tag("RIFF") && after > 8 && std::memcmp(h + 8, "AVI ", 4) == 0;
}
constexpr ContainerProbe kFileProbes[] = {{kRiff, &AviFileProbe, ContainerProbe::Role::kDecides, true}};
constexpr ContainerProbe kStreamProbes[] = {{kRiff, &AviStreamProbe}};

// The places where a header tag can start ('a' of "avih" and "auds", 's' of
// "strf"), in order, each first letter found with memchr.
class TagStarts {
public:
    TagStarts(const uint8_t* p, size_t n, size_t from) : m_p(p), m_n(n), m_a(Find('a', from)), m_s(Find('s', from)) {}
    // The next place with a whole tag behind it; false when none is left.
    bool Next(size_t* pos) {
        *pos = std::min(m_a, m_s);
        if (*pos >= m_n || m_n - *pos < 4)
            return false;
        SkipTo(*pos + 1);
        return true;
    }
    void SkipTo(size_t from) {
        if (m_a < from)
            m_a = Find('a', from);
        if (m_s < from)
            m_s = Find('s', from);
    }

private:
    size_t Find(uint8_t c, size_t from) const {
        const void* hit = from < m_n ? std::memchr(m_p + from, c, m_n - from) : nullptr;
        return hit ? size_t(static_cast<const uint8_t*>(hit) - m_p) : m_n;
    }

    const uint8_t* m_p;
    size_t m_n, m_a, m_s;
};

// Frame rate, picture size and audio format from the headers of an AVI
// stream whose "RIFF" stands at `at` of the block: a scan on from the tag.
void ReadStreamHeaders(const uint8_t* p, size_t n, size_t at, FrameInfo* t) {
    bool audioStream = false;
    TagStarts tags(p, n, at + kRiff.size());
    size_t pos = 0;
    while (tags.Next(&pos)) {
        const uint32_t tag = uint32_t(p[pos]) << 24 | uint32_t(p[pos + 1]) << 16 | uint32_t(p[pos + 2]) << 8 |
                             p[pos + 3];
        const uint8_t* a = p + pos + 4;  // the first byte behind the tag
        const size_t after = n - pos - 4;
        if (tag == Tag("avih")) {
            if (after >= 44) {
                const uint32_t usPerFrame = Le32(a + 4);
                if (usPerFrame)
                    t->nFrameRate = 1000000 / usPerFrame;
                t->nWidth = Le32(a + 36);
                t->nHeight = Le32(a + 40);
                tags.SkipTo(pos + 40);  // on from the width field
            }
        } else if (tag == Tag("auds")) {
            audioStream = true;
        } else if (tag == Tag("strf") && audioStream && after > 20) {
            t->nSamplesPerSec = Le32(a + 8);
            t->nBitsPerSample = 8 * Le16(a + 16);  // block alignment in bytes
            break;
        }
    }
    if (t->nBitsPerSample != 8 && t->nBitsPerSample != 16)
        t->nBitsPerSample = 8;
    if (t->nSamplesPerSec < 4000 || t->nSamplesPerSec > 48000)
        t->nSamplesPerSec = 8000;
}

int32_t LeSigned32(const uint8_t* p) { return static_cast<int32_t>(Le32(p)); }

PackedTime PackLocal(time_t t) {
    struct tm tm {};
    return localtime_r(&t, &tm) ? PackTm(tm) : 0;
}

bool ReadFull(const File64& file, int64_t pos, void* buf, size_t n) {
    return pos >= 0 && file.ReadAt(pos, buf, n) == static_cast<int64_t>(n);
}

std::unique_ptr<StreamParser> MakeAviChunkParser(BYTE* buffer, uint32_t capacity, const FrameInfo& detected) {
    return std::unique_ptr<StreamParser>(new (std::nothrow) AviChunkParser(buffer, capacity, detected));
}

std::unique_ptr<FileIndexParser> MakeAviIndexParser() { return std::make_unique<AviIndexParser>(); }
}  // namespace

uint32_t AviLayout::FrameRate(const uint8_t* head, size_t len) {
    uint32_t window = 0xFFFFFFFF;
    for (size_t i = 0; i < len; ++i) {
        window = window << 8 | head[i];
        if (i < 3 || window != Tag("vids"))
            continue;
        if (len - i - 1 < kVidsFields)
            break;  // its scale and rate lie beyond the head
        const uint8_t* a = head + i + 1;
        const int32_t scale = LeSigned32(a + 16);
        const int32_t rate = LeSigned32(a + 20);
        const int64_t fps = scale != 0 ? int64_t(rate) / scale : 0;
        if (fps >= 1 && fps <= kMaxFrameRate)
            return static_cast<uint32_t>(fps);
        break;
    }
    return kDefaultFrameRate;
}

bool AviIndexParser::CreateIndex(const char* szFileName, uint32_t nHeadOffset, KeyFrameIndex* pIndex,
                                 uint32_t* pTotalFrames, PackedTime* pBegin, PackedTime* pEnd,
                                 std::atomic<int64_t>* pDataEnd) {
    if (!szFileName || !pIndex)
        return false;
    File64 file;
    if (!file.OpenHostPath(szFileName, File64::Mode::Read))
        return false;
    const int64_t fileSize = file.Size();
    if (fileSize < 0)
        return false;
    uint8_t head[AviLayout::kHeadSize];
    if (!ReadFull(file, nHeadOffset, head, sizeof(head)))
        return false;  // shorter than the fixed head
    const uint32_t fps = AviLayout::FrameRate(head, sizeof(head));

    // The data end, clamped to the file.
    const int64_t dataEnd = std::min<int64_t>(
        int64_t(nHeadOffset) + AviLayout::kHeadSize + Le32(head + AviLayout::kMovieSizeAt), fileSize);
    if (pDataEnd)
        pDataEnd->store(dataEnd);
    uint8_t sizeBytes[4];
    if (!ReadFull(file, dataEnd, sizeBytes, 4))
        return false;
    const uint64_t indexSize = Le32(sizeBytes);
    const int64_t entriesAt = dataEnd + 4;
    if (indexSize > uint64_t(fileSize - entriesAt))
        return false;  // an index larger than the rest of the file
    const size_t entries = size_t(indexSize / AviLayout::kIndexEntry);
    std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[entries * AviLayout::kIndexEntry + 1]);
    if (!table || !ReadFull(file, entriesAt, table.get(), entries * AviLayout::kIndexEntry))
        return false;

    const time_t now = m_clock(nullptr);
    const size_t before = pIndex->size();
    uint32_t counter = 0;
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* e = table.get() + i * AviLayout::kIndexEntry;
        if (std::memcmp(e, "00dc", 4) != 0)
            continue;
        if (Le32(e + 4) != 0) {
            KeyFrameEntry k;
            k.nFilePos = uint64_t(Le32(e + 8)) + nHeadOffset + AviLayout::kMovieTagAt;
            k.nFrameSize = Le32(e + 12);
            k.nFrameNum = counter;
            k.nTime = PackLocal(now + time_t(counter / fps));
            pIndex->push_back(k);
        }
        ++counter;
    }
    if (pIndex->size() == before)
        return false;
    if (pTotalFrames)
        *pTotalFrames = counter;
    if (pBegin)
        *pBegin = (*pIndex)[before].nTime;
    if (pEnd)
        *pEnd = pIndex->back().nTime;
    return true;
}

int64_t AviIndexParser::SeekFramePos(const File64& file, uint32_t nFromFrame, int64_t nFromPos, uint32_t nToFrame,
                                     const WalkStop& stop) {
    const int64_t size = file.Size();
    // Bytes between chunks are stepped over one at a time: through a window.
    FileWindow window(file);
    uint32_t frame = nFromFrame;
    int64_t pos = nFromPos;
    for (;;) {
        if (Stopped(stop) || pos < 0 || pos >= size)
            return -1;
        size_t got = 0;
        const uint8_t* h = window.Peek(pos, kChunkHeader, &got);
        if (!h || got < kChunkHeader)
            return -1;
        const int64_t step = int64_t(kChunkHeader) + Le32(h + 4);
        if (std::memcmp(h, "00dc", 4) == 0) {
            if (frame == nToFrame)
                return pos + step;
            pos += step;
            ++frame;
        } else if (std::memcmp(h, "01wb", 4) == 0) {
            pos += step;
        } else if (std::memcmp(h, "idx1", 4) == 0) {
            return -1;  // no frame behind the last chunk: the index's entries name them again
        } else {
            pos += 1;
        }
    }
}

AviChunkParser::AviChunkParser(BYTE* buffer, uint32_t capacity, const FrameInfo& headers)
    : StreamParser(buffer, capacity), m_width(headers.nWidth), m_height(headers.nHeight),
      m_frameRate(headers.nFrameRate), m_bitsPerSample(headers.nBitsPerSample),
      m_samplesPerSec(headers.nSamplesPerSec) {}

bool AviChunkParser::IsSync(uint32_t window) const { return window == kVideoTag || window == kAudioTag; }

bool AviChunkParser::ParseHeader() {
    const bool video = dwWindow == kVideoTag;
    if (!video && dwWindow != kAudioTag)
        return false;
    if (nLeft < (video ? 12u : 4u))
        return false;
    FrameInfo* f = TakeRecord();
    if (!f)
        return false;
    const uint32_t size = Le32(pScan);
    if (video) {
        f->nType = kFrameVideo;
        f->nSubType = kVideoI;
        f->nEncodeType = Codec::kH264;
        f->nFrameRate = m_frameRate;
        f->nWidth = m_width;
        f->nHeight = m_height;
        // The size's fourth byte is not part of it.
        nNeed = size & 0xFFFFFF;
    } else {
        f->nType = kFrameAudio;
        f->nEncodeType = Codec::kWavePcm;
        f->nChannels = 1;
        f->nBitsPerSample = m_bitsPerSample;
        f->nSamplesPerSec = m_samplesPerSec;
        nNeed = size & 0xFFFF;
    }
    f->nDataLen = nNeed;
    f->pFrame = StartCode();
    f->pData = f->pFrame + kChunkHeader;
    // The frame ends where its payload does, as far as the parser reads it.
    f->nFrameLen = nNeed + kChunkHeader;
    Skip(4);
    return true;
}

bool AviChunkParser::CheckTail() {
    if (!MatchTail(kTailTags, sizeof(kTailTags) / sizeof(kTailTags[0])))
        return false;
    FrameInfo* f = pCurFrame;
    if (f && f->nType == kFrameVideo) {
        const int64_t searched = std::min<int64_t>(kKeySearch, f->nDataLen);
        bool key = false;
        for (int64_t i = 0; i < searched - 3 && !key; ++i) {
            const BYTE* p = f->pData + i;
            key = p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] & 0x1F) == 7;
        }
        f->nSubType = key ? kVideoI : kVideoP;
    }
    return true;
}

// First in the detection order: an AVI header in a stream's block outranks
// every other code, and the headers behind it give the parser its template.
extern const ContainerFormat kAviFormat = {
    .name = "AVI",
    .fileFormat = FORMAT_AVI,
    .streamType = STREAM_AVI,
    .fileProbes = kFileProbes,
    .streamProbes = kStreamProbes,
    .makeStreamParser = &MakeAviChunkParser,
    .makeIndexParser = &MakeAviIndexParser,
    .readStreamHeaders = &ReadStreamHeaders,
};
