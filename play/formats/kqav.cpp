#include "kqav.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "byte_read.h"
#include "container_format.h"
#include "file64.h"
#include "file_window.h"
#include "format_type.h"
#include "stream_type.h"

namespace {
constexpr uint32_t kCheckedTail = 20;  // header bytes behind the magic
constexpr uint8_t kPictureBlock = 0x80;
constexpr uint8_t kCodecBlock = 0x81;
constexpr uint8_t kUlawCode = 10;  // the audio header's code for mu-law

// The extension bytes a frame type reads at offset 24, whatever its
// extension length says: they lie inside the frame, whose total length is
// at least header plus trailer.
uint32_t BlockBytesRead(uint8_t type) { return type == kqav::kTypeI ? 8 : type == kqav::kTypeAudio ? 4 : 0; }

constexpr std::string_view kMagicBytes{"KQAV", 4};

bool KqavFileProbe(uint32_t code, const uint8_t*, size_t) { return code == kqav::kMagic; }

bool KqavStreamProbe(uint32_t code, const uint8_t* h, size_t after) {
    return code == kqav::kMagic && after >= kCheckedTail && kqav::ChecksumOk(h);
}

constexpr ContainerProbe kFileProbes[] = {{kMagicBytes, &KqavFileProbe}};
constexpr ContainerProbe kStreamProbes[] = {{kMagicBytes, &KqavStreamProbe}};
}  // namespace

bool kqav::ChecksumOk(const uint8_t* h) {
    uint32_t sum = 0;
    for (int i = 0; i < 23; ++i)
        sum += h[i];
    return uint8_t(sum) == h[23];
}

bool kqav::FileHeaderValid(const uint8_t* h) {
    const int32_t total = static_cast<int32_t>(Le32(h + 12));
    return std::memcmp(h, "KQAV", 4) == 0 && total >= 5 && total <= kMaxFileFrame && ChecksumOk(h);
}

KQAVParser::KQAVParser(BYTE* buffer, uint32_t capacity) : StreamParser(buffer, capacity) {}

bool KQAVParser::IsSync(uint32_t window) const { return window == kqav::kMagic; }

bool KQAVParser::ParseHeader() {
    if (nLeft < kCheckedTail)
        return false;
    const BYTE* h = StartCode();
    m_pendingText = nullptr;
    if (!kqav::ChecksumOk(h))
        return Reject(TakeRecord());
    nExtLen = h[22];
    if (nLeft < std::max(nExtLen, BlockBytesRead(h[4])) + kCheckedTail)
        return false;
    const uint32_t total = Le32(h + 12);
    if (total < kqav::kHeaderSize + kqav::kTrailerSize + nExtLen)
        return Reject(TakeRecord());

    FrameInfo* f = TakeRecord();
    if (!f)
        return false;
    set_frame_time(f, Le32(h + 16));
    f->pFrame = h;
    f->pData = h + kqav::kHeaderSize + nExtLen;
    f->nFrameLen = total;
    f->nDataLen = total - kqav::kHeaderSize - kqav::kTrailerSize - nExtLen;
    nNeed = total - kqav::kHeaderSize;
    switch (h[4]) {
    case kqav::kTypeI:
        if (!ReadIFrame(f, h))
            return Reject(f);
        break;
    case kqav::kTypeP:
    case kqav::kTypeB:
        ReadPBFrame(f, h);
        break;
    case kqav::kTypeAudio:
        ReadAudio(f, h);
        break;
    default:
        // Data; any type not known is taken as data too. The sub type is
        // always set, so a record's last use never turns a binary payload
        // into a text or an overlay.
        f->nType = kFrameData;
        f->nSubType = 0;
        if (h[4] == kqav::kTypeData && h[5] == kqav::kHeaderRect)
            f->nSubType = kDataRect;
        else if (h[4] == kqav::kTypeData && h[5] == kqav::kHeaderText)
            m_pendingText = f;  // decided once the payload is at hand
        break;
    }
    Skip(kCheckedTail);
    return true;
}

bool KQAVParser::Reject(FrameInfo* f) {
    // Header bytes 0 to 11 make the record, so that the framing stays
    // intact; the tail check then reads offset 12 and on.
    if (!MarkInvalid(f, 12))
        return false;
    m_pendingText = nullptr;
    nNeed = 4;
    Skip(4);
    return true;
}

bool KQAVParser::ReadIFrame(FrameInfo* f, const BYTE* h) {
    nLastSequence = Le32(h + 8);
    const BYTE* picture = h + 24;
    const BYTE* codec = h + 28;
    if (picture[0] == kCodecBlock && codec[0] == kPictureBlock)
        std::swap(picture, codec);
    else if (picture[0] != kPictureBlock || codec[0] != kCodecBlock)
        return false;
    Codec encodeType;
    uint32_t variant = f->nVariant;
    switch (codec[2]) {
    case 1:
        encodeType = Codec::kMpeg4;
        break;
    case 2:
        encodeType = Codec::kH264;
        variant = 2;
        break;
    case 8:
        encodeType = Codec::kH264;
        variant = 1;
        break;
    default:
        return false;
    }
    f->nType = kFrameVideo;
    f->nSubType = kVideoI;
    f->nEncodeType = encodeType;
    f->nVariant = variant;
    f->nFrameRate = codec[3];
    f->nWidth = picture[2] * 8u;
    f->nHeight = picture[3] * 8u;
    if (picture[1] <= 2)
        f->nPostMode = 2u - picture[1];  // scan modes 0, 1, 2 give 2, 1, 0
    nLastVideoCodec = encodeType;
    return true;
}

void KQAVParser::ReadPBFrame(FrameInfo* f, const BYTE* h) {
    const uint32_t seq = Le32(h + 8);
    if (nLastSequence == 0)
        nLastSequence = seq;
    // Out of sequence: delivered invalid, its framing exact.
    if (seq != nLastSequence && seq != nLastSequence + 1)
        f->nDataLen = 0;
    nLastSequence = seq;
    f->nType = kFrameVideo;
    f->nSubType = h[4] == kqav::kTypeP ? kVideoP : kVideoB;
    f->nEncodeType = nLastVideoCodec;
}

void KQAVParser::ReadAudio(FrameInfo* f, const BYTE* h) {
    f->nType = kFrameAudio;
    f->nEncodeType = h[26] == kUlawCode ? Codec::kUlaw : Codec{h[26]};
    f->nChannels = h[25];
    set_audio_rate_from_code(f, h[27]);
}

bool KQAVParser::CheckTail() {
    static constexpr uint32_t kCodes[] = {kqav::kMagic};
    const bool ok = MatchTail(kCodes, 1);
    if (pCurFrame && pCurFrame == m_pendingText) {
        m_pendingText = nullptr;
        if (ok)
            FinishText(pCurFrame);
    }
    return ok;
}

void KQAVParser::FinishText(FrameInfo* f) {
    static constexpr uint32_t kTextBlock = 12;  // "TEXT", 4 bytes, the text length
    const BYTE* p = f->pData;
    const uint32_t payload = f->nDataLen;
    if (payload < 4 || std::memcmp(p, "TEXT", 4) != 0)
        return;  // plain data
    if (payload < kTextBlock || uint64_t(kTextBlock) + Le32(p + 8) > payload) {
        f->nDataLen = 0;  // a text that does not fit its frame
        return;
    }
    const uint32_t len = Le32(p + 8);
    if (m_textsUsed == m_texts.size())
        m_texts.emplace_back();
    std::vector<BYTE>& copy = m_texts[m_textsUsed++];
    copy.assign(p + kTextBlock, p + kTextBlock + len);
    copy.push_back(0);
    f->pData = copy.data();
    f->nDataLen = len;
    f->nSubType = kDataText;
}

int KQAVParser::InputData(const BYTE* pData, int nLen) {
    m_textsUsed = 0;  // the frames they belong to go with this call
    return StreamParser::InputData(pData, nLen);
}

int KQAVParser::Reset(int nMode) {
    if (nMode != 2) {
        m_textsUsed = 0;
        m_pendingText = nullptr;
    }
    return StreamParser::Reset(nMode);
}

bool KQAVParser::OwnsBytes(const BYTE* p, size_t len) const {
    for (size_t i = 0; i < m_textsUsed; ++i) {
        const std::vector<BYTE>& t = m_texts[i];
        if (p >= t.data() && p <= t.data() + t.size() && len <= size_t(t.data() + t.size() - p))
            return true;
    }
    return false;
}

// ------------------------------------------------------------- index parser

namespace {
constexpr size_t kReadAhead = 4096;  // what a walk reads at each header

// Where a walk that found no usable header at b[0] goes on: the next 'K'
// among the `got` bytes read (no position before it can hold the magic),
// else behind them.
int64_t NextCandidate(const uint8_t* b, int64_t got) {
    if (got <= 1)
        return 1;
    const void* k = std::memchr(b + 1, 'K', size_t(got - 1));
    return k ? static_cast<const uint8_t*>(k) - b : got;
}

// The bytes at pos for a walk, up to limit, through the read window: a
// header's worth, and when no valid header stands there, up to kReadAhead
// bytes to find the next candidate in. *pGot is -1 when a read fails.
const uint8_t* PeekForWalk(FileWindow& window, int64_t pos, int64_t limit, int64_t* pGot) {
    size_t got = 0;
    const int64_t header = std::min<int64_t>(int64_t(kqav::kHeaderSize), limit - pos);
    const uint8_t* b = window.Peek(pos, size_t(header), &got);
    if (b && got == kqav::kHeaderSize && !kqav::FileHeaderValid(b))
        b = window.Peek(pos, size_t(std::min<int64_t>(int64_t(kReadAhead), limit - pos)), &got);
    *pGot = b ? int64_t(got) : -1;
    return b;
}

// B-frames count like the others: frame numbers come from sequence numbers,
// which every video frame takes.
bool IsVideoType(uint8_t type) { return type == kqav::kTypeI || type == kqav::kTypeP || type == kqav::kTypeB; }

// The first (or last) position among the first kInfoStep bytes of a piece
// where the magic and one of the types stand; -1 when none.
int64_t FindInfoHeader(const uint8_t* chunk, std::initializer_list<uint8_t> types, bool last) {
    int64_t found = -1;
    const uint8_t* p = chunk;
    const uint8_t* stop = chunk + KQAVIndexParser::kInfoStep;
    while ((p = static_cast<const uint8_t*>(std::memchr(p, 'K', size_t(stop - p)))) != nullptr) {
        if (std::memcmp(p, "KQAV", 4) == 0 && std::find(types.begin(), types.end(), p[4]) != types.end()) {
            found = p - chunk;
            if (!last)
                break;
        }
        if (++p >= stop)
            break;
    }
    return found;
}
}  // namespace

bool KQAVIndexParser::CreateIndex(const char* szFileName, uint32_t nHeadOffset, KeyFrameIndex* pIndex, uint32_t*,
                                  PackedTime*, PackedTime*, std::atomic<int64_t>* pDataEnd) {
    File64 file;
    if (!szFileName || !pIndex || !pDataEnd || !file.OpenHostPath(szFileName, File64::Mode::Read))
        return false;
    const size_t first = pIndex->size();
    FileWindow window(file);
    int64_t pos = nHeadOffset;
    uint32_t base = 0;
    for (;;) {
        if (!KeepRunning())
            return false;
        // Signed bounds: a data end before the position ends the walk too.
        const int64_t end = pDataEnd->load();
        if (end - pos < int64_t(kqav::kHeaderSize)) {
            pDataEnd->store(pos);  // past the old end when the last frame reached beyond it
            break;
        }
        int64_t got = 0;
        const uint8_t* buf = PeekForWalk(window, pos, end, &got);
        if (got < 0)
            return false;
        if (got < int64_t(kqav::kHeaderSize))
            break;  // the file is shorter than its data end: what is there was walked
        if (std::memcmp(buf, "KQAV", 4) == 0) {
            if (kqav::FileHeaderValid(buf)) {
                if (buf[4] == kqav::kTypeI) {
                    const uint32_t seq = Le32(buf + 8);
                    if (base == 0)
                        base = seq;  // a key frame numbered 0 leaves it unset
                    KeyFrameEntry e;
                    e.nFilePos = static_cast<uint64_t>(pos);
                    e.nFrameNum = seq - base;
                    e.nTime = Le32(buf + 16);
                    pIndex->push_back(e);
                }
                pos += static_cast<int32_t>(Le32(buf + 12));
                continue;
            }
        } else if (end - pos < kTailWithoutMagic) {
            pDataEnd->store(pos);  // the tail is not data
            break;
        }
        // The positions skipped hold no magic: the first of them this close
        // to the end ends the data, as a byte-by-byte walk would find.
        const int64_t next = pos + NextCandidate(buf, got);
        const int64_t cut = std::max(pos + 1, end - kTailWithoutMagic + 1);
        if (cut < next) {
            pDataEnd->store(cut);
            break;
        }
        pos = next;
    }
    return pIndex->size() > first;
}

int64_t KQAVIndexParser::SeekFramePos(const File64& file, uint32_t nFromFrame, int64_t nFromPos, uint32_t nToFrame,
                                      const WalkStop& stop) {
    FileWindow window(file);
    const int64_t size = file.Size();
    if (size < 0 || nFromPos < 0)
        return -1;
    int64_t pos = nFromPos;
    for (uint32_t frame = nFromFrame; pos < size;) {
        if (Stopped(stop))
            return -1;
        int64_t got = 0;
        const uint8_t* buf = PeekForWalk(window, pos, size, &got);
        if (got < int64_t(kqav::kHeaderSize))
            return -1;
        if (kqav::FileHeaderValid(buf)) {
            pos += static_cast<int32_t>(Le32(buf + 12));
            // Sound and data frames are not counted.
            if (IsVideoType(buf[4])) {
                if (frame == nToFrame)
                    return pos;
                ++frame;
            }
            continue;
        }
        pos += NextCandidate(buf, got);
    }
    return 0;
}

void KQAVIndexParser::GetFileInfo(const File64& file, uint32_t* pTotalFrames, PackedTime* pBegin, PackedTime* pEnd) {
    const int64_t size = file.Size();
    if (size < 0 || !pTotalFrames || !pBegin || !pEnd)
        return;
    uint8_t chunk[kInfoChunk];
    // Signed bounds: a file shorter than one piece has no piece to read.
    bool found = false;
    uint32_t base = 0;
    for (int64_t pos = 0; pos < kInfoHead && pos <= size - kInfoChunk; pos += kInfoStep) {
        if (file.ReadAt(pos, chunk, sizeof chunk) != kInfoChunk)
            continue;
        const int64_t p = FindInfoHeader(chunk, {kqav::kTypeI}, false);
        if (p >= 0) {
            base = Le32(chunk + p + 8);
            *pBegin = Le32(chunk + p + 16);
            found = true;
            break;
        }
    }
    if (!found) {
        *pTotalFrames = 0;
        return;
    }
    for (int64_t pos = size - kInfoChunk - 1; pos >= kInfoChunk && size - pos < kInfoTail; pos -= kInfoStep) {
        if (file.ReadAt(pos, chunk, sizeof chunk) != kInfoChunk)
            continue;
        const int64_t p = FindInfoHeader(chunk, {kqav::kTypeI, kqav::kTypeP, kqav::kTypeB}, true);
        if (p >= 0) {
            *pEnd = Le32(chunk + p + 16);
            // A tail numbered below the head (a spliced file, a counter that
            // wrapped) gives no count rather than one of some 4e9 frames.
            const uint32_t seq = Le32(chunk + p + 8);
            *pTotalFrames = seq >= base ? seq - base : 0;
            return;
        }
    }
    *pBegin = 0;
}

extern const ContainerFormat kKqavFormat = {
    .name = "KQAV",
    .fileFormat = FORMAT_KQAV,
    .streamType = STREAM_KQAV,
    .fileProbes = kFileProbes,
    .streamProbes = kStreamProbes,
    .makeStreamParser = &MakePlainStreamParser<KQAVParser>,
    .makeIndexParser = &MakePlainIndexParser<KQAVIndexParser>,
};
