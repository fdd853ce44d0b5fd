#include "ps.h"

#include <algorithm>
#include <cstring>

#include "container_format.h"
#include "format_type.h"
#include "start_code.h"
#include "stream_type.h"
#include "video_probes.h"

namespace {
constexpr uint32_t kPack = 0x000001BA;
constexpr uint32_t kSystemHeader = 0x000001BB;
constexpr uint32_t kStreamMap = 0x000001BC;
constexpr uint32_t kVideoPes = 0x000001E0;
constexpr uint32_t kAudioPes = 0x000001C0;
constexpr uint32_t kSyncCodes[] = {kPack, kVideoPes, kAudioPes};

constexpr BYTE kRateCode8k = 2;
// A pack header whose clock bytes are all zero still marks a new frame.
constexpr uint32_t kZeroPackTime = 3600;
// The system clock reference counts 33 bits at 90 kHz.
constexpr int64_t kClockWrap = int64_t{1} << 33;
constexpr int64_t kClockPerMs = 90;
// The FD header's size bytes count 8-pixel steps.
constexpr uint32_t kMaxSizeByte = 255;

// Bytes a PES header needs behind its start code before its header-data
// length can be read: packet length (2), two flag bytes and that length.
constexpr uint32_t kPesFixed = 5;

inline uint32_t Be16(const BYTE* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t Be32(const BYTE* p) { return Be16(p) << 16 | Be16(p + 2); }

// The 33-bit clock reference of an MPEG-2 pack header, from the five bytes
// behind its start code (marker bits and extension left out).
int64_t PackClock(const BYTE* p) {
    return int64_t(p[0] >> 3 & 0x07) << 30 | int64_t(p[0] & 0x03) << 28 | int64_t(p[1]) << 20 |
           int64_t(p[2] >> 3 & 0x1F) << 15 | int64_t(p[2] & 0x03) << 13 | int64_t(p[3]) << 5 | int64_t(p[4] >> 3);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

inline void PutLe32(BYTE* p, uint32_t v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

// A pack header ranks below every other format's code, sound frames aside.
bool PsStreamProbe(uint32_t code, const uint8_t*, size_t) { return code == kPack; }
constexpr ContainerProbe kStreamProbes[] = {{kStartCodePrefix, &PsStreamProbe}};

// The first unit of a PES payload is a picture slice (non-IDR or IDR).
bool StartsWithSlice(const BYTE* d, uint32_t n) {
    if (n < 5 || d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 1)
        return false;
    const BYTE type = d[4] & 0x1F;
    return type == 1 || type == 5;
}

FrameInfo InitialSaved() {
    FrameInfo f{};
    f.nType = kFrameVideo;
    f.nSubType = kVideoP;
    return f;
}
}  // namespace

PsParser::PsParser(BYTE* buffer, uint32_t capacity) : StreamParser(buffer, capacity), m_saved(InitialSaved()) {}

bool PsParser::IsSync(uint32_t window) const { return window == kPack || window == kVideoPes || window == kAudioPes; }

bool PsParser::CheckTail() { return MatchTail(kSyncCodes, sizeof(kSyncCodes) / sizeof(kSyncCodes[0])); }

bool PsParser::ParseHeader() {
    const BYTE* code = StartCode();
    uint32_t window = dwWindow;
    uint32_t walked = 0;
    bool key = false;
    const bool viaPack = window == kPack;
    if (viaPack) {
        // On through the pack (and a key frame's system header or stream
        // map) to the first PES.
        uint32_t w = kNoWindow;
        for (;;) {
            if (walked == nLeft)
                return false;
            w = w << 8 | pScan[walked++];
            if (w == kSystemHeader || w == kStreamMap)
                key = true;
            if (w == kVideoPes || w == kAudioPes)
                break;
        }
        window = w;
    }
    const BYTE* pes = pScan + walked;  // behind the PES start code
    const uint32_t left = nLeft - walked;
    if (left < kPesFixed)
        return false;
    const uint32_t headerData = pes[4];
    // The whole PES header must be at hand before the scan moves behind it.
    if (left < kPesFixed + headerData)
        return false;
    FrameInfo* f = TakeRecord();
    if (!f)
        return false;
    const uint32_t packetLen = Be16(pes);
    const uint32_t payload = 3 + headerData > packetLen ? packetLen : packetLen - 3 - headerData;
    f->pFrame = code;
    f->nDataLen = payload;
    f->nVariant = payload >= kContinuedPayload ? 1 : 0;
    f->tTime = 0;
    f->nTimeMs = 0;
    if (viaPack && window == kVideoPes) {
        // Bytes 1 to 4 behind the pack's start code: what the FD header
        // carries, and the mark of a new frame.
        const uint32_t t = Be32(code + 5);
        f->tTime = t ? t : kZeroPackTime;
        // The walk passed at least the four bytes of the PES start code, and
        // five more lie behind it: the clock's five bytes are at hand.
        f->nTimeMs = StampMs(PackClock(code + 4));
    }
    f->nPostMode = code[4];
    f->nFrameLen = 4 + walked + kPesFixed + headerData + payload;
    f->pData = pes + kPesFixed + headerData;
    if (window == kAudioPes) {
        f->nType = kFrameAudio;
        f->nEncodeType = Codec::kAlaw;
        f->nBitsPerSample = 16;
        f->nSamplesPerSec = 8000;
        f->nChannels = 1;
    } else {
        f->nType = kFrameVideo;
        f->nSubType = key ? kVideoI : kVideoP;
        f->nEncodeType = Codec::kH264;
    }
    nNeed = payload;
    Skip(walked + kPesFixed + headerData);
    return true;
}

uint32_t PsParser::StampMs(int64_t clock) {
    // The clock wraps every 26.5 hours: each reference is taken as the one
    // nearest the last, so that times go on across the wrap.
    if (!m_clockKnown) {
        m_clock = clock;
        m_clockKnown = true;
    } else {
        int64_t step = (clock - m_clock) % kClockWrap;
        if (step < 0)
            step += kClockWrap;
        if (step >= kClockWrap / 2)
            step -= kClockWrap;
        m_clock += step;
    }
    return uint32_t(FloorDiv(m_clock, kClockPerMs)) + 1u;
}

int PsParser::InputData(const BYTE* pData, int nLen) {
    // A held PES points into bytes this call replaces.
    m_hasPending = false;
    return StreamParser::InputData(pData, nLen);
}

int PsParser::Reset(int nMode) {
    StreamParser::Reset(nMode);
    ClearAssembly();
    m_hasPending = false;
    m_saved = InitialSaved();
    return 0;
}

void PsParser::ClearAssembly() {
    m_assembled = 0;
    m_unitMs = 0;
    m_discarding = false;
}

FrameInfo* PsParser::GetNextFrame() {
    if (m_hasPending) {
        m_hasPending = false;
        const FrameInfo pes = m_pending;
        return Handle(pes);
    }
    const FrameInfo* f = StreamParser::GetNextFrame();
    if (!f)
        return nullptr;
    const FrameInfo pes = *f;
    return Handle(pes);
}

FrameInfo* PsParser::Handle(const FrameInfo& pes) {
    if (pes.nType == kFrameAudio) {
        if (pes.nDataLen == 0) {
            m_out = pes;
            return &m_out;
        }
        return pes.nDataLen > kAudioPayloadMax ? Skipped(pes) : FrameAudio(pes);
    }
    if (pes.nType != kFrameVideo)
        return Skipped(pes);

    if (pes.tTime != 0 && m_assembled != 0) {
        // A new frame begins: the unit before it is complete.
        m_pending = pes;
        m_hasPending = true;
        m_out = m_saved;
        m_saved.nSubType = kVideoP;
        m_out.nDataLen = m_assembled;
        return FrameVideo();
    }
    if (pes.tTime != 0)
        m_discarding = false;
    if (pes.nDataLen == 0 || (!m_discarding && m_assembled + uint64_t(pes.nDataLen) > kAssemblySize)) {
        // A damaged or oversized unit: handed on invalid, so the engine
        // waits for the next I-frame, and the rest of its frame is dropped.
        ClearAssembly();
        m_discarding = true;
        m_out = pes;
        m_out.nDataLen = 0;
        return &m_out;
    }
    if (m_discarding)
        return Skipped(pes);

    // A unit's time is that of the PES it begins with.
    if (m_assembled == 0)
        m_unitMs = pes.nTimeMs;
    std::memcpy(Assembly() + m_assembled, pes.pData, pes.nDataLen);
    m_assembled += pes.nDataLen;

    bool large = false;
    if (pes.nSubType == kVideoI) {
        large = pes.nDataLen >= kLargeKeyPayload;
        // The size stays what it was unless the parameter set gives one.
        int width = int(m_saved.nWidth), height = int(m_saved.nHeight);
        m_saved = pes;
        probe_video_size(pes.pData, pes.nDataLen, &width, &height);
        // A 1080-line stream whose parameter set leaves out the cropping of
        // its padding rows.
        if (height == 1088)
            height = 1080;
        m_saved.nWidth = width > 0 ? uint32_t(width) : 0;
        m_saved.nHeight = height > 0 ? uint32_t(height) : 0;
    }

    if ((large || StartsWithSlice(pes.pData, pes.nDataLen)) && pes.nVariant == 0) {
        m_out = pes;
        m_out.nDataLen = m_assembled;
        if (!large)
            m_out.nSubType = m_saved.nSubType;
        // Also after a key PES that completes its own unit: the next unit is
        // a P-frame.
        m_saved.nSubType = kVideoP;
        m_out.nWidth = m_saved.nWidth;
        m_out.nHeight = m_saved.nHeight;
        if (pes.tTime == 0) {
            m_out.tTime = m_saved.tTime;
            m_out.nPostMode = m_saved.nPostMode;
        }
        return FrameVideo();
    }
    // More PES of this frame follow: the frame's time goes with the unit.
    if (pes.tTime != 0) {
        m_saved.tTime = pes.tTime;
        m_saved.nPostMode = pes.nPostMode;
    }
    return Skipped(pes);
}

FrameInfo* PsParser::FrameVideo() {
    FrameInfo& f = m_out;
    f.nType = kFrameVideo;
    f.nEncodeType = Codec::kH264;
    f.nFrameRate = kFrameRate;
    f.pData = Assembly();
    if (f.nSubType == kVideoI) {
        BYTE* h = m_area;
        h[0] = 0x00;
        h[1] = 0x00;
        h[2] = 0x01;
        h[3] = 0xFD;
        h[4] = 0;
        h[5] = BYTE(kFrameRate);
        // Sizes of 2,048 and more do not fit: the header says 2,040 and the
        // record keeps the true size.
        h[6] = BYTE(std::min(f.nWidth / 8, kMaxSizeByte));
        h[7] = BYTE(std::min(f.nHeight / 8, kMaxSizeByte));
        PutLe32(h + 8, f.tTime);  // the pack's clock bytes as they came
        PutLe32(h + 12, f.nDataLen);
        f.pFrame = h;
        f.nFrameLen = f.nDataLen + 16;
    } else {
        BYTE* h = m_area + 8;
        h[0] = 0x00;
        h[1] = 0x00;
        h[2] = 0x01;
        h[3] = 0xFC;
        PutLe32(h + 4, f.nDataLen);
        f.pFrame = h;
        f.nFrameLen = f.nDataLen + 8;
    }
    // The record carries the unit's own time on the stream's clock, or none.
    f.nTimeMs = m_unitMs;
    f.tTime = m_unitMs ? (m_unitMs - 1u) / 1000u : 0;
    ClearAssembly();
    return &f;
}

FrameInfo* PsParser::FrameAudio(const FrameInfo& pes) {
    m_out = pes;
    BYTE* a = m_area + kAudioAt;
    const uint32_t n = pes.nDataLen;
    a[0] = 0x00;
    a[1] = 0x00;
    a[2] = 0x01;
    a[3] = 0xF0;
    a[4] = BYTE(CodecNumber(Codec::kAlaw));
    a[5] = kRateCode8k;
    a[6] = BYTE(n);
    a[7] = BYTE(n >> 8);
    std::memcpy(a + kAudioHeader, pes.pData, n);
    m_out.nType = kFrameAudio;
    m_out.nEncodeType = Codec::kAlaw;
    m_out.nChannels = 1;
    m_out.nBitsPerSample = 16;
    m_out.nSamplesPerSec = 8000;
    m_out.pFrame = a;
    m_out.pData = a + kAudioHeader;
    m_out.nFrameLen = n + kAudioHeader;
    return &m_out;
}

FrameInfo* PsParser::Skipped(const FrameInfo& pes) {
    m_out = pes;
    m_out.nType = kFrameData;
    m_out.nFrameLen = 0;
    return &m_out;
}

extern const ContainerFormat kPsFormat = {
    .name = "PS",
    .fileFormat = FORMAT_UNKNOWN,
    .streamType = STREAM_PS,
    .streamProbes = kStreamProbes,
    .makeStreamParser = &MakePlainStreamParser<PsParser>,
};
