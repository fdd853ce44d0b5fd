#include "kqav.h"

#include <algorithm>
#include <cstring>

#include "byte_read.h"
#include "container_format.h"
#include "format_type.h"
#include "stream_type.h"

namespace {
constexpr uint32_t kCheckedTail = 20;  // header bytes behind the magic
constexpr uint8_t kPictureBlock = 0x80;
constexpr uint8_t kCodecBlock = 0x81;

// The extension bytes a frame type reads at offset 24, whatever its
// extension length says: they lie inside the frame, whose total length is
// at least header plus trailer.
uint32_t BlockBytesRead(uint8_t type) {
    return type == kqav::kTypeI ? 8 : type == kqav::kTypeAudio ? 4 : 0;
}

bool KqavFileProbe(uint32_t code, const uint8_t*, size_t) { return code == kqav::kMagic; }

bool KqavStreamProbe(uint32_t code, const uint8_t* h, size_t after) {
    return code == kqav::kMagic && after >= kCheckedTail && kqav::ChecksumOk(h);
}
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
    if (!f)
        return false;
    // Header bytes 0 to 11 make the record, so that the framing stays
    // intact; the tail check then reads offset 12 and on.
    f->pFrame = StartCode();
    f->pData = f->pFrame + 12;
    f->nFrameLen = 12;
    f->nDataLen = 0;
    f->nType = kFrameData;
    f->nSubType = 0;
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
    uint32_t encodeType, variant = f->nVariant;
    switch (codec[2]) {
    case 1:
        encodeType = 1;
        break;
    case 2:
        encodeType = 2;
        variant = 2;
        break;
    case 8:
        encodeType = 2;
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
    f->nEncodeType = h[26] == 10 ? 22 : h[26];  // 10 stands for mu-law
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

extern const ContainerFormat kKqavFormat = {
    "KQAV", FORMAT_KQAV, STREAM_KQAV, &KqavFileProbe, &KqavStreamProbe, &MakePlainStreamParser<KQAVParser>,
    nullptr,
};
