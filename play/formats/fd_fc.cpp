#include "fd_fc.h"

#include <algorithm>
#include <cstring>

#include "byte_read.h"
#include "container_format.h"
#include "fd_fc_layout.h"
#include "file64.h"
#include "file_window.h"
#include "format_type.h"
#include "start_code.h"
#include "stream_type.h"

namespace {
constexpr uint32_t kPrefix = 0x00000100;  // 00 00 01 in front of the code byte

constexpr uint32_t kCodeFC = 0x000001FC;
constexpr uint32_t kCodeFD = 0x000001FD;
constexpr uint32_t kCodeFE = 0x000001FE;
constexpr uint32_t kCodeF0 = 0x000001F0;  // a sound frame
constexpr size_t kHeaderTail = 12;        // bytes an I-frame header needs behind its code

constexpr FdFamilyParser::Code kFdCodes[] = {
    {0xFD, FdFamilyParser::Kind::kIFrame, Codec::kH264},     {0xFE, FdFamilyParser::Kind::kIFrame, Codec::kUndecoded},
    {0xFC, FdFamilyParser::Kind::kPFrame, Codec::kH264},     {0xF0, FdFamilyParser::Kind::kAudio, Codec::kNone},
    {0xF1, FdFamilyParser::Kind::kMotionGrid, Codec::kNone},
};
constexpr FdFamilyParser::Format kFdLayout = {kFdCodes, sizeof(kFdCodes) / sizeof(kFdCodes[0]), true, true};

constexpr FdFamilyParser::Code kFcCodes[] = {
    {0xFC, FdFamilyParser::Kind::kIFrame, Codec::kH264},
    {0xFD, FdFamilyParser::Kind::kPFrame, Codec::kH264},
    {0xFA, FdFamilyParser::Kind::kAudio, Codec::kNone},
};
constexpr FdFamilyParser::Format kFcLayout = {kFcCodes, sizeof(kFcCodes) / sizeof(kFcCodes[0]), false, false};

// A file starts with an I-frame of 1 to 30 pictures a second.
bool FdFileProbe(uint32_t code, const uint8_t* h, size_t after) {
    return code == kCodeFD && after >= kHeaderTail && FdFcPlausibleHeader(h, 30);
}
bool FcFileProbe(uint32_t code, const uint8_t* h, size_t after) {
    return code == kCodeFC && after >= kHeaderTail && FdFcPlausibleHeader(h, 30);
}
// Streams of FD I-frames (decoded or not) run at up to 100 a second.
bool FdStreamProbe(uint32_t code, const uint8_t* h, size_t after) {
    return (code == kCodeFD || code == kCodeFE) && after >= kHeaderTail && FdFcPlausibleHeader(h, 100);
}
bool FcStreamProbe(uint32_t code, const uint8_t* h, size_t after) {
    return code == kCodeFC && after >= kHeaderTail && FdFcPlausibleHeader(h, 30);
}
bool IsAudioFrame(uint32_t code, const uint8_t*, size_t) { return code == kCodeF0; }

constexpr ContainerProbe kFdFileProbes[] = {{kStartCodePrefix, &FdFileProbe}};
constexpr ContainerProbe kFdStreamProbes[] = {{kStartCodePrefix, &FdStreamProbe}};
constexpr ContainerProbe kFcFileProbes[] = {{kStartCodePrefix, &FcFileProbe}};
constexpr ContainerProbe kFcStreamProbes[] = {{kStartCodePrefix, &FcStreamProbe}};
// Sound frames ahead of the first picture of a file are played too; a
// stream of sound frames alone plays while detection looks for its video.
constexpr ContainerProbe kAudioFileProbes[] = {{kStartCodePrefix, &IsAudioFrame, ContainerProbe::Role::kLeadIn}};
constexpr ContainerProbe kAudioStreamProbes[] = {{kStartCodePrefix, &IsAudioFrame}};

// Bytes of each header behind its start code.
uint32_t HeaderRest(FdFamilyParser::Kind k) {
    return (k == FdFamilyParser::Kind::kIFrame || k == FdFamilyParser::Kind::kMotionGrid) ? 12 : 4;
}
}  // namespace

FdFamilyParser::FdFamilyParser(BYTE* buffer, uint32_t capacity, const Format& format)
    : StreamParser(buffer, capacity), m_format(format) {
    for (size_t i = 0; i < format.count && m_tailCount < kMaxCodes; ++i)
        m_tailCodes[m_tailCount++] = kPrefix | format.codes[i].code;
}

const FdFamilyParser::Code* FdFamilyParser::Find(uint32_t window) const {
    if ((window & 0xFFFFFF00) != kPrefix)
        return nullptr;
    for (size_t i = 0; i < m_format.count; ++i) {
        if (m_format.codes[i].code == (window & 0xFF))
            return &m_format.codes[i];
    }
    return nullptr;
}

bool FdFamilyParser::IsSync(uint32_t window) const { return Find(window) != nullptr; }

bool FdFamilyParser::CheckTail() { return MatchTail(m_tailCodes, m_tailCount); }

bool FdFamilyParser::ParseHeader() {
    const Code* c = Find(dwWindow);
    if (!c || nLeft < HeaderRest(c->kind))
        return false;
    FrameInfo* f = TakeRecord();
    if (!f)
        return false;
    const BYTE* h = StartCode();
    f->pFrame = h;
    switch (c->kind) {
    case Kind::kIFrame:
        ReadIFrame(f, h, *c);
        break;
    case Kind::kPFrame:
        ReadPFrame(f, h, *c);
        break;
    case Kind::kAudio:
        ReadAudio(f, h);
        break;
    case Kind::kMotionGrid:
        // Passed on as a data piece that consumers skip; pData and nDataLen
        // give the grid.
        f->nType = kFrameData;
        f->nSubType = kDataMotionGrid;
        f->nDataLen = fdfc::GridLength(h);
        f->pData = h + 16;
        f->nFrameLen = 0;
        break;
    }
    nNeed = f->nDataLen;
    Skip(HeaderRest(c->kind));
    return true;
}

void FdFamilyParser::ReadIFrame(FrameInfo* f, const BYTE* h, const Code& c) {
    f->nType = kFrameVideo;
    f->nSubType = kVideoI;
    f->nEncodeType = c.encodeType;
    f->nVariant = h[4];
    f->nFrameRate = fdfc::FrameRate(h);
    f->nPostMode = fdfc::PostMode(h);
    f->nWidth = h[6] * 8u;
    f->nHeight = h[7] * 8u;
    set_frame_time(f, Le32(h + 8));
    f->nDataLen = fdfc::IFramePayload(h);
    f->pData = h + 16;
    f->nFrameLen = f->nDataLen + 16;
    if (m_format.numbered) {
        // Every I-frame restarts the chain.
        f->nSeq = h[15];
        nSeqLast = h[15];
        bSeqGap = 0;
        f->bSkip = 0;
    }
}

void FdFamilyParser::ReadPFrame(FrameInfo* f, const BYTE* h, const Code& c) {
    f->nType = kFrameVideo;
    f->nSubType = kVideoP;
    f->nEncodeType = c.encodeType;
    f->nDataLen = fdfc::PFramePayload(h);
    f->pData = h + 8;
    f->nFrameLen = f->nDataLen + 8;
    if (m_format.numbered) {
        uint32_t s = h[7];
        bool continues = s == nSeqLast + 1 || (s == 1 && nSeqLast == 255);
        if (!continues)
            bSeqGap = nSeqLast != 0;  // a break behind an unnumbered frame clears the gap
        f->nSeq = s;
        nSeqLast = s;
        f->bSkip = (s != 0 && bSeqGap) ? 1 : 0;
    }
}

void FdFamilyParser::ReadAudio(FrameInfo* f, const BYTE* h) {
    f->nType = kFrameAudio;
    f->nEncodeType = Codec{h[4]};
    f->nChannels = f->nEncodeType == Codec::kStereo ? 2 : 1;
    set_audio_rate_from_code(f, h[5]);
    if (m_format.stereoCodec7 && f->nEncodeType == Codec::kPcm && h[5] == 4) {
        f->nChannels = 2;
        f->nBitsPerSample = 16;
        f->nSamplesPerSec = 16000;
    }
    f->nDataLen = fdfc::AudioPayload(h);
    f->pData = h + 8;
    f->nFrameLen = f->nDataLen + 8;
}

FdStreamParser::FdStreamParser(BYTE* buffer, uint32_t capacity) : FdFamilyParser(buffer, capacity, kFdLayout) {}

FcStreamParser::FcStreamParser(BYTE* buffer, uint32_t capacity) : FdFamilyParser(buffer, capacity, kFcLayout) {}

bool FdFcPlausibleHeader(const uint8_t* h, uint32_t maxRate) {
    return InRange(h[6] * 8u, 160, 1920) && InRange(h[7] * 8u, 120, 1216) && InRange(h[5] & 0x1Fu, 1, maxRate);
}

FdAudioFrames FrameAsFdAudio(const BYTE* pData, uint32_t nLen) {
    FdAudioFrames out;
    const size_t units = (size_t(nLen) + FdAudioFrames::kMaxUnit - 1) / FdAudioFrames::kMaxUnit;
    out.heads.resize(units);
    out.pieces.reserve(units * 2);
    for (size_t i = 0; i < units; ++i) {
        const uint32_t done = uint32_t(i * FdAudioFrames::kMaxUnit);
        const uint32_t n = std::min(nLen - done, FdAudioFrames::kMaxUnit);
        // Audio code, codec, rate code 2 (8 kHz), 16-bit length.
        out.heads[i] = {0x00, 0x00, 0x01, 0xF0, BYTE(CodecNumber(Codec::kTalkPcm)), 0x02, BYTE(n & 0xFF), BYTE(n >> 8)};
        out.pieces.emplace_back(out.heads[i].data(), 8);
        out.pieces.emplace_back(pData + done, n);
    }
    return out;
}

// ------------------------------------------------------------ index parsers

namespace {
constexpr FdFamilyIndexParser::Layout kFdIndexLayout = {0xFD, 0xFC, {0xF0, 0x00}, 0xFB};
constexpr FdFamilyIndexParser::Layout kFcIndexLayout = {0xFC, 0xFD, {0xFA, 0xF9}, 0xFB};

bool InRecordRange(uint64_t size, uint64_t max) { return size >= FdFamilyIndexParser::kMinRecord && size <= max; }

template <typename P>
std::unique_ptr<FileIndexParser> MakeIndexParserOf() {
    return std::make_unique<P>();
}

// Where a walk that found no frame at pos goes on: the next position where
// 00 00 01 stands among the bytes the window holds from pos on, else the
// first of their last two bytes (which may begin one). The 01 bytes are
// found with memchr, so a stretch without start codes goes by at the speed
// of a read. -1 when the read fails.
int64_t NextStartCode(FileWindow& window, int64_t pos, int64_t size) {
    size_t got = 0;
    const uint8_t* b = window.Peek(pos, size_t(std::min<int64_t>(FileWindow::kWindowSize, size - pos)), &got);
    if (!b)
        return -1;
    const uint8_t* const end = b + got;
    // The 01 of a start code behind pos stands 3 bytes on at the least.
    for (const uint8_t* p = b + 3; p < end; ++p) {
        p = static_cast<const uint8_t*>(std::memchr(p, 0x01, size_t(end - p)));
        if (!p)
            break;
        if (p[-1] == 0 && p[-2] == 0)
            return pos + (p - 2 - b);
    }
    return pos + std::max<int64_t>(1, int64_t(got) - 2);
}
}  // namespace

FdIndexParser::FdIndexParser() : FdFamilyIndexParser(kFdIndexLayout) {}
FcIndexParser::FcIndexParser() : FdFamilyIndexParser(kFcIndexLayout) {}

bool FdFamilyIndexParser::IsAudio(uint8_t code) const {
    return code != 0 && (code == m_layout.audio[0] || code == m_layout.audio[1]);
}

bool FdFamilyIndexParser::CreateIndex(const char* szFileName, uint32_t nHeadOffset, KeyFrameIndex* pIndex,
                                      uint32_t* pTotalFrames, PackedTime* pBegin, PackedTime* pEnd,
                                      std::atomic<int64_t>* pDataEnd) {
    File64 file;
    if (!szFileName || !pIndex || !pDataEnd || !file.OpenHostPath(szFileName, File64::Mode::Read))
        return false;
    FileWindow window(file);
    const size_t first = pIndex->size();
    int64_t pos = nHeadOffset;
    uint32_t counter = 0;
    bool cut = false;
    for (;;) {
        if (!KeepRunning())
            return false;
        const int64_t end = pDataEnd->load();
        if (end - pos < int64_t(fdfc::kIFrameHeader))
            break;
        size_t got = 0;
        const uint8_t* h = window.Peek(pos, fdfc::kIFrameHeader, &got);
        if (!h)
            return false;
        if (got < fdfc::kIFrameHeader)
            break;  // the file is shorter than its data end: what is there was scanned
        if (!fdfc::HasPrefix(h)) {
            if (end - pos < kTailWithoutCode) {
                // The tail is not data.
                pDataEnd->store(pos);
                cut = true;
                break;
            }
            ++pos;
            continue;
        }
        const uint8_t code = h[3];
        // Every size is a 64-bit sum, so no length wraps into the window
        // of plausible sizes and every step moves on.
        if (code == m_layout.iFrame) {
            const uint32_t number = counter++;  // counted whatever follows
            const uint64_t size = uint64_t{fdfc::IFramePayload(h)} + fdfc::kIFrameHeader;
            if (!InRecordRange(size, kMaxIFrame)) {
                ++pos;
                continue;
            }
            KeyFrameEntry e;
            e.nFilePos = static_cast<uint64_t>(pos);
            e.nFrameSize = static_cast<uint32_t>(size);
            e.nFrameNum = number;
            e.nFrameRate = fdfc::FrameRate(h);
            e.nTime = fdfc::IFrameTime(h);
            pos += static_cast<int64_t>(size);
            if (pos <= end)
                pIndex->push_back(e);  // a frame running past the data end counts, unindexed
        } else if (code == m_layout.pFrame) {
            const uint64_t size = uint64_t{fdfc::PFramePayload(h)} + fdfc::kPFrameHeader;
            if (!InRecordRange(size, kMaxOther)) {
                ++pos;
                continue;
            }
            pos += static_cast<int64_t>(size);
            // P-frames before the first indexed I-frame are not counted.
            if (pIndex->size() > first && pos <= end)
                ++counter;
        } else if (IsAudio(code)) {
            const uint64_t size = uint64_t{fdfc::AudioPayload(h)} + fdfc::kAudioHeader;
            pos += InRecordRange(size, kMaxOther) ? static_cast<int64_t>(size) : 1;
        } else if (code == fdfc::kCodeMotionGrid) {
            // A grid record is passed over whole: its cells are not searched
            // for start codes, and one near the end does not end the data.
            const uint64_t size = uint64_t{fdfc::GridLength(h)} + fdfc::kGridHeader;
            pos += InRecordRange(size, kMaxIFrame) ? static_cast<int64_t>(size) : 1;
        } else {
            ++pos;
        }
    }
    if (!cut && pDataEnd->load() - pos < int64_t(fdfc::kIFrameHeader))
        pDataEnd->store(pos);  // past the old end when the last frame reached beyond it
    if (pIndex->size() == first)
        return false;
    const KeyFrameEntry last = pIndex->back();
    const int32_t rate = static_cast<int32_t>(last.nFrameRate);
    if (rate <= 0) {
        pIndex->resize(first);
        return false;
    }
    const PackedTime endTime = PackedTimeAddSeconds(last.nTime, (counter - last.nFrameNum) / uint32_t(rate));
    *pBegin = (*pIndex)[first].nTime;
    *pEnd = endTime;
    KeyFrameEntry tail;
    tail.nFilePos = static_cast<uint64_t>(std::max<int64_t>(pDataEnd->load(), 0));
    tail.nFrameNum = counter;
    tail.nTime = endTime;
    pIndex->push_back(tail);
    *pTotalFrames = counter;
    return true;
}

int64_t FdFamilyIndexParser::SeekFramePos(const File64& file, uint32_t nFromFrame, int64_t nFromPos, uint32_t nToFrame,
                                          const WalkStop& stop) {
    const int64_t size = file.Size();
    if (size < 0 || nFromPos < 0)
        return -1;
    FileWindow window(file);
    uint32_t frame = nFromFrame;
    int64_t pos = nFromPos;
    // No length limits here: a damaged length moves the walk past the end
    // of the file, which ends it. Positions are 64-bit and every step moves
    // on by at least one byte.
    for (;;) {
        if (Stopped(stop) || pos < 0 || pos >= size)
            return -1;
        size_t got = 0;
        const uint8_t* h = window.Peek(pos, fdfc::kIFrameHeader, &got);
        if (!h || got < fdfc::kIFrameHeader)
            return -1;
        if (!fdfc::HasPrefix(h)) {
            pos = NextStartCode(window, pos, size);
            continue;
        }
        const uint8_t code = h[3];
        if (code == m_layout.iFrame || code == m_layout.pFrame) {
            const int64_t next = code == m_layout.iFrame ? pos + int64_t(fdfc::kIFrameHeader) + fdfc::IFramePayload(h)
                                                         : pos + int64_t(fdfc::kPFrameHeader) + fdfc::PFramePayload(h);
            if (frame == nToFrame)
                return next;
            pos = next;
            ++frame;
        } else if (IsAudio(code)) {
            pos += int64_t(fdfc::kAudioHeader) + fdfc::AudioPayload(h);
        } else if (code == fdfc::kCodeMotionGrid) {
            pos += int64_t(fdfc::kGridHeader) + fdfc::GridLength(h);  // not a frame
        } else {
            pos = NextStartCode(window, pos, size);
        }
    }
}

int64_t FdFamilyIndexParser::FindInfoHeader(const File64& file, int64_t pos, uint8_t* header) const {
    uint8_t chunk[kInfoChunk];
    const int64_t got = file.ReadAt(pos, chunk, sizeof chunk);
    if (got < int64_t(fdfc::kIFrameHeader))
        return -1;
    // Only the bytes read, and only where a whole header fits.
    const int64_t last = std::min<int64_t>(kInfoStep, got - int64_t(fdfc::kIFrameHeader) + 1);
    for (int64_t p = 0; p < last; ++p) {
        const uint8_t* h = chunk + p;
        if (fdfc::HasPrefix(h) && (h[3] == m_layout.iFrame || h[3] == m_layout.infoCode)) {
            std::copy(h, h + fdfc::kIFrameHeader, header);
            return p;
        }
    }
    return -1;
}

void FdFamilyIndexParser::GetFileInfo(const File64& file, uint32_t* pTotalFrames, PackedTime* pBegin,
                                      PackedTime* pEnd) {
    const int64_t size = file.Size();
    if (size < 0 || !pTotalFrames || !pBegin || !pEnd)
        return;
    uint8_t h[fdfc::kIFrameHeader];
    // Signed bounds: a file shorter than one piece has no piece to read.
    bool found = false;
    for (int64_t pos = 0; pos < kInfoHead && pos <= size - kInfoChunk; pos += kInfoStep) {
        if (FindInfoHeader(file, pos, h) >= 0) {
            found = true;
            break;
        }
    }
    if (!found)
        return;
    *pBegin = fdfc::IFrameTime(h);
    for (int64_t pos = size - kInfoChunk - 1; pos >= kInfoChunk && size - pos < kInfoTail; pos -= kInfoStep) {
        if (FindInfoHeader(file, pos, h) >= 0) {
            // The last frame's second is counted as a whole one.
            PackedTime end = fdfc::IFrameTime(h);
            const uint32_t second = std::min<uint32_t>((end & 0x3F) + 1, 60);
            end = (end & ~PackedTime{0x3F}) | second;
            *pEnd = end;
            const uint64_t total = uint64_t{PackedTimeDifference(end, *pBegin)} * fdfc::FrameRate(h);
            *pTotalFrames = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
            return;
        }
    }
    *pBegin = 0;
}

extern const ContainerFormat kFdFormat = {
    .name = "FD",
    .fileFormat = FORMAT_FD,
    .streamType = STREAM_FD,
    .fileProbes = kFdFileProbes,
    .streamProbes = kFdStreamProbes,
    .makeStreamParser = &MakePlainStreamParser<FdStreamParser>,
    .makeIndexParser = &MakeIndexParserOf<FdIndexParser>,
};

extern const ContainerFormat kFcFormat = {
    .name = "FC",
    .fileFormat = FORMAT_FC,
    .streamType = STREAM_FC,
    .fileProbes = kFcFileProbes,
    .streamProbes = kFcStreamProbes,
    .makeStreamParser = &MakePlainStreamParser<FcStreamParser>,
    .makeIndexParser = &MakeIndexParserOf<FcIndexParser>,
};

// FD sound frames with no video yet: the FD parser plays them.
extern const ContainerFormat kFdAudioFormat = {
    .name = "FD audio",
    .fileFormat = FORMAT_UNKNOWN,
    .streamType = STREAM_FD_AUDIO,
    .fileProbes = kAudioFileProbes,
    .streamProbes = kAudioStreamProbes,
    .makeStreamParser = &MakePlainStreamParser<FdStreamParser>,
    .keepsDetecting = true,
};
