#include "conversion.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "audio_decoder.h"
#include "build_step.h"
#include "debug_output.h"
#include "decoder_module.h"
#include "exception_guard.h"
#include "file64.h"
#include "format_list.h"
#include "frame_info.h"
#include "module_loader.h"
#include "p3gpp/p3gpp_api.h"
#include "stream_demuxer.h"

[[gnu::init_priority(kBuildConvertLoad)]] CritSec g_csConvertLoad;

namespace {
constexpr int kMaxRate = 100;
constexpr size_t kProbeBlock = 65536;     // the play thread's reads
constexpr int64_t kSilenceChunk = 65536;  // samples of one silence chunk at most

// The encoder's fixed settings.
constexpr int32_t kFrameBase = 25;
constexpr int32_t kBitRate = 900000;
constexpr int32_t kReactionDelay = 16;
constexpr int32_t kAveragingPeriod = 100;
constexpr int32_t kRateBuffer = 100;
constexpr int32_t kMaxQuantizer = 32;  // the module keeps it within MPEG-4's 1..31
constexpr int32_t kMinQuantizer = 2;
constexpr int32_t kQuantizer = 3;

// The MPEG-4 module, loaded for conversion under the conversion-module lock
// by the module rule: the same file the decoder loads, from the library's
// own folder.
const char* const kEncoderEntries[] = {"xvid_init_dll", "xvid_encore_dll"};
constexpr size_t kEncInit = 0, kEncEncore = 1;

void RunEncoderInit(void* entry) {
    int32_t features = 0;
    reinterpret_cast<XvidInitFn>(entry)(nullptr, MPEG4_INIT, &features, nullptr);
}

DecoderModule& EncoderModule() {
    static DecoderModule module(g_csConvertLoad, "libdllmpeg4.so", kEncoderEntries, 2, kEncInit, RunEncoderInit);
    return module;
}

const char* const kWriterEntries[] = {"kq3gp_init", "kq3gp_inputdata", "kq3gp_setparam", "kq3gp_clean", "decsps"};
enum : size_t { kInit3gp, kInput3gp, kSetParam3gp, kClean3gp, kDecSps, kWriterSlots };

DecoderModule& WriterModule() {
    static DecoderModule module(g_csConvertLoad, "libp3gpp.so", kWriterEntries, kWriterSlots, kWriterSlots, nullptr);
    return module;
}

XvidEncoreFn Encore() { return EncoderModule().EntryAs<XvidEncoreFn>(kEncEncore); }

void Put16(BYTE* p, uint32_t v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
void Put32(BYTE* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

// Decoded G.711 is 16-bit whatever its frame says; other sound keeps its bits.
int64_t DecodedBits(const FrameInfo* f) {
    return AudioDecoder::OutputBits(f->nEncodeType, static_cast<int>(f->nBitsPerSample));
}

// Whether a decoder can start from an H.264 frame: it holds a slice of an
// IDR picture, or it is an I-frame that carries its sequence parameter set
// (the key frames of streams that use no IDR pictures).
bool IsKeyFrame(const BYTE* p, int n, const FrameInfo* f) {
    constexpr int kIdrSlice = 5, kSps = 7;
    bool sps = false;
    for (int i = 0; i + 3 < n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            const int type = p[i + 3] & 0x1F;
            if (type == kIdrSlice)
                return true;
            sps |= type == kSps;
            i += 2;
        }
    }
    return sps && f->nSubType == kVideoI;
}
}  // namespace

Codec Conversion::FirstVideoCodec(const char* hostPath, int64_t from, int demuxType) {
    File64 file;
    if (!hostPath || from < 0 || !file.OpenHostPath(hostPath, File64::Mode::Read))
        return Codec::kNone;
    Codec codec = Codec::kNone;
    GuardedRun([&] {
        StreamDemuxer demuxer(ContainerFormats(), demuxType);
        std::vector<BYTE> block(kProbeBlock);
        for (int64_t at = from; codec == Codec::kNone && at < from + kProbeBytes;) {
            const int64_t n = file.ReadAt(at, block.data(), block.size());
            if (n <= 0)
                break;
            at += n;
            demuxer.InputData(block.data(), int(n));
            while (FrameInfo* f = demuxer.GetNextFrame()) {
                if (f->nType == kFrameVideo && f->nDataLen > 0) {
                    codec = f->nEncodeType;
                    break;
                }
            }
        }
    });
    return codec;
}

Conversion::~Conversion() {
    std::lock_guard<std::mutex> lock(m_lock);
    CloseAviLocked();
    Close3gpLocked();
}

void Conversion::ForgetModulesForTest() {
    EncoderModule().ForgetForTest();
    WriterModule().ForgetForTest();
    ModuleLoader::ForgetForTest();
}

void Conversion::EncodedSize(int w, int h, int* pW, int* pH) {
    *pW = w;
    *pH = h;
    if (w >= 640 && w <= 720 && h >= 240 && h <= 288)
        *pH = 2 * h;
    else if (w >= 320 && w <= 352 && h >= 480 && h <= 576)
        *pW = 2 * w;
}

bool Conversion::Enlarge(const BYTE* src, int w, int h, BYTE* dst) {
    int ew, eh;
    EncodedSize(w, h, &ew, &eh);
    if (eh == 2 * h) {
        // Every row of every plane twice.
        const size_t luma = size_t(w) * h;
        const size_t cw = size_t(w) / 2, chromaRows = size_t(h) / 2;
        auto rows = [](const BYTE* s, BYTE* d, size_t width, size_t n) {
            for (size_t y = 0; y < n; ++y) {
                std::memcpy(d + 2 * y * width, s + y * width, width);
                std::memcpy(d + (2 * y + 1) * width, s + y * width, width);
            }
        };
        rows(src, dst, size_t(w), size_t(h));
        rows(src + luma, dst + 2 * luma, cw, chromaRows);
        rows(src + luma * 5 / 4, dst + 2 * luma + 2 * cw * chromaRows, cw, chromaRows);
        return true;
    }
    if (ew == 2 * w) {
        // Every byte of the whole buffer twice, which doubles each row.
        const size_t n = size_t(w) * h * 3 / 2;
        for (size_t i = 0; i < n; ++i)
            dst[2 * i] = dst[2 * i + 1] = src[i];
        return true;
    }
    return false;
}

void Conversion::StartAvi(const char* sFileName) {
    EncoderModule().Load();
    const bool encoder = EncoderModule().HasAllEntries();
    std::lock_guard<std::mutex> lock(m_lock);
    // A file still open (a stop the play thread has not carried out yet) is
    // finished, not abandoned.
    CloseAviLocked();
    if (!sFileName || !encoder)
        return;
    m_encodeBuf.reset(new (std::nothrow) BYTE[kEncodeBufSize]);
    if (!m_encodeBuf)
        return;
    if (!m_avi.Open(sFileName)) {
        m_encodeBuf.reset();
        return;
    }
    m_aviPath = sFileName;
    m_aviState = kStateOn;
}

bool Conversion::Start3gp(const char* sFileName) {
    if (!sFileName)
        return false;
    WriterModule().Load();
    const bool writer = WriterModule().HasAllEntries();
    std::lock_guard<std::mutex> lock(m_lock);
    Close3gpLocked();
    if (!writer)
        return false;
    const std::string path = File64::NativePath(sFileName);
    m_3gpWriter = WriterModule().EntryAs<Kq3gpInitFn>(kInit3gp)(path.c_str());
    m_3gpParamsSet = false;
    m_3gpNeedKey = true;
    if (!m_3gpWriter)
        return false;
    m_3gpState = kStateOn;
    return true;
}

void Conversion::RequestAviStop() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_aviState = kStateStopAsked;
}

void Conversion::Request3gpStop() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_3gpState = kStateStopAsked;
}

void Conversion::CloseAvi() {
    std::lock_guard<std::mutex> lock(m_lock);
    CloseAviLocked();
}

void Conversion::Close3gp() {
    std::lock_guard<std::mutex> lock(m_lock);
    Close3gpLocked();
}

void Conversion::Reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    CloseAviLocked();
    Close3gpLocked();
    m_videoSeen = false;
    m_aviState = kStateOff;
    m_3gpState = kStateOff;
}

void Conversion::Flush() {
    if (m_aviState.load() == kStateOff && m_3gpState.load() == kStateOff)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_aviAlign = true;
    m_3gpNeedKey = true;
}

void Conversion::SkipSound() {
    if (m_aviState.load() == kStateOff)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_aviAlign = true;
}

void Conversion::CloseAviLocked() {
    if (!m_avi.IsOpen())
        return;
    const bool whole = m_avi.Close();
    if (!whole || m_avi.LostChunks()) {
        // What the file holds plays; what it lacks is told.
        const std::string text = "AVI conversion into " + m_aviPath +
                                 " lost data: " + std::to_string(m_avi.LostChunks()) + " chunks not written" +
                                 (whole ? "" : ", the file not finished whole") + "\n";
        OutputDebugText(text.c_str());
    }
    m_encodeBuf.reset();
    m_enlarged.clear();
    m_enlarged.shrink_to_fit();
    m_videoStream = m_audioStream = -1;
    m_audioRefused = false;
    if (m_encoder) {
        if (XvidEncoreFn encore = Encore())
            GuardedRun([&] { encore(m_encoder, MPEG4_ENC_DESTROY, nullptr, nullptr); });
    }
    m_encoder = nullptr;
    m_videoPos = m_audioPos = 0;
    m_videoRate = m_audioRate = 0;
    m_aviAlign = false;
}

void Conversion::Close3gpLocked() {
    if (m_3gpWriter) {
        auto clean = WriterModule().EntryAs<Kq3gpCleanFn>(kClean3gp);
        void* w = m_3gpWriter;
        if (clean)
            GuardedRun([&] { clean(w); });
    }
    m_3gpWriter = nullptr;
    m_3gpParamsSet = false;
    m_3gpNeedKey = true;
}

void Conversion::WriteAvi(const BYTE* pBuf, int nLen, const FrameInfo* f, int width, int height, int frameRate) {
    if (m_aviState.load() == kStateOff || !f)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    const int state = m_aviState.load();
    if (state == kStateStopAsked) {
        CloseAviLocked();
        return;
    }
    // On only with the encoder's entries, which stay once found.
    if (state != kStateOn || !m_avi.IsOpen() || !m_encodeBuf)
        return;
    if (f->nType == kFrameVideo)
        WriteAviPicture(pBuf, nLen, width, height, frameRate);
    else if (f->nType == kFrameAudio && m_videoSeen)
        WriteAviSound(pBuf, nLen, f);
}

void Conversion::WriteAviPicture(const BYTE* pBuf, int nLen, int width, int height, int frameRate) {
    m_videoSeen = true;
    XvidEncoreFn encore = Encore();
    int ew, eh;
    if (!m_encoder) {
        EncodedSize(width, height, &ew, &eh);
        const int rate = std::clamp(frameRate, 1, kMaxRate);
        m_encCreate = XvidEncCreateParam{ew,
                                         eh,
                                         1,
                                         kFrameBase,
                                         kBitRate,
                                         kReactionDelay,
                                         kAveragingPeriod,
                                         kRateBuffer,
                                         kMaxQuantizer,
                                         kMinQuantizer,
                                         rate,
                                         nullptr};
        int32_t r = -1;
        GuardedRun([&] { r = encore(nullptr, MPEG4_ENC_CREATE, &m_encCreate, nullptr); });
        if (r == 0 && m_encCreate.hInstance) {
            m_encoder = m_encCreate.hInstance;
            m_sourceWidth = width;
            m_sourceHeight = height;
        }
        if (m_videoStream < 0) {
            AviStreamHeader h;
            std::memcpy(h.fccType, "vids", 4);
            std::memcpy(h.fccHandler, "XVID", 4);
            h.dwScale = 1;
            h.dwRate = uint32_t(rate);
            m_videoStream = m_avi.CreateStream(h);
            m_videoRate = rate;
            BYTE bih[40] = {};
            Put32(bih, 40);
            Put32(bih + 4, uint32_t(ew));
            Put32(bih + 8, uint32_t(eh));
            Put16(bih + 12, 1);
            Put16(bih + 14, 24);
            std::memcpy(bih + 16, "XVID", 4);
            Put32(bih + 20, uint32_t(ew) * uint32_t(eh) * 3);
            if (m_videoStream >= 0)
                m_avi.SetFormat(m_videoStream, bih, sizeof bih);
        }
    }
    if (m_aviAlign)
        AlignAviStreams();
    if (!m_encoder)
        return;  // the next picture tries to make the encoder again
    // A picture of another size than the encoder's would be read as one of
    // the old size: it is skipped, and the position still moves on so the
    // sound stays in step.
    const int64_t pictureBytes = int64_t(width) * height * 3 / 2;
    if (width == m_sourceWidth && height == m_sourceHeight && pBuf && nLen >= pictureBytes) {
        const BYTE* input = pBuf;
        EncodedSize(width, height, &ew, &eh);
        if (ew != width || eh != height) {
            m_enlarged.resize(size_t(width) * height * 3);
            Enlarge(pBuf, width, height, m_enlarged.data());
            input = m_enlarged.data();
        }
        // The encoder writes no more than the buffer holds: a frame that
        // does not fit is dropped.
        m_encFrame = XvidEncFrameParam{MPEG4_ENC_H263QUANT,
                                       0,
                                       m_encodeBuf.get(),
                                       kEncodeBufSize,
                                       input,
                                       MPEG4_CSP_I420,
                                       nullptr,
                                       nullptr,
                                       kQuantizer,
                                       -1,
                                       nullptr,
                                       0};
        int32_t r = -1;
        GuardedRun([&] { r = encore(m_encoder, MPEG4_ENC_ENCODE, &m_encFrame, &m_encStats); });
        const int32_t len = m_encFrame.nLength;
        if (r == 0 && m_videoStream >= 0 && len >= 0 && len <= kEncodeBufSize)
            m_avi.Write(m_videoStream, m_videoPos, 1, m_encodeBuf.get(), size_t(len),
                        m_encFrame.nIntra == 1 ? AviWriter::AVIIF_KEYFRAME : 0);
    }
    ++m_videoPos;
}

void Conversion::AlignAviStreams() {
    m_aviAlign = false;
    if (m_audioStream < 0 || m_videoRate <= 0 || m_audioRate <= 0)
        return;
    // Sound beyond the pictures: the last picture is held until its end.
    if (m_audioPos * m_videoRate > m_videoPos * m_audioRate)
        m_videoPos = (m_audioPos * m_videoRate + m_audioRate - 1) / m_audioRate;
    // Pictures beyond the sound: silence up to this picture.
    WriteSilence(m_videoPos);
}

void Conversion::WriteSilence(int64_t picture) {
    const int64_t missing = picture * m_audioRate / m_videoRate - m_audioPos;
    if (missing <= 0)
        return;
    const BYTE silent = m_audioAlign == 1 ? 0x80 : 0;  // 8-bit PCM is unsigned
    const std::vector<BYTE> silence(size_t(std::min(missing, kSilenceChunk)) * size_t(m_audioAlign), silent);
    for (int64_t left = missing; left > 0;) {
        const int n = int(std::min(left, kSilenceChunk));
        if (!m_avi.Write(m_audioStream, m_audioPos, n, silence.data(), size_t(n) * size_t(m_audioAlign), 0))
            return;
        m_audioPos += n;
        left -= n;
    }
}

void Conversion::WriteAviSound(const BYTE* pBuf, int nLen, const FrameInfo* f) {
    // After a break the sound waits for the pictures to start again.
    if (m_aviAlign)
        return;
    if (nLen <= 0 || !pBuf) {
        m_aviAlign = true;  // nothing decoded: silence takes its place
        return;
    }
    if (m_audioRefused)
        return;
    if (m_audioStream < 0) {
        const int64_t bits = DecodedBits(f);
        const int64_t channels = f->nChannels ? f->nChannels : 1;
        const int64_t align = channels * bits / 8;
        const uint32_t rate = f->nSamplesPerSec;
        // No stream whose blocks would hold zero bytes a sample, nor one
        // whose format fields (16 bits, bytes a second 32) cannot hold it.
        if (align <= 0 || align > 0xFFFF || channels > 0xFFFF || bits > 0xFFFF || rate * align > 0xFFFFFFFFll)
            return;
        AviStreamHeader h;
        std::memcpy(h.fccType, "auds", 4);
        h.fccHandler[0] = 1;
        h.dwScale = uint32_t(align);
        h.dwRate = rate * uint32_t(align);
        h.dwSampleSize = uint32_t(align);
        BYTE wf[18] = {};
        Put16(wf, 1);  // PCM
        Put16(wf + 2, uint32_t(channels));
        Put32(wf + 4, rate);
        Put32(wf + 8, rate * uint32_t(align));
        Put16(wf + 12, uint32_t(align));
        Put16(wf + 14, uint32_t(bits));
        const int stream = m_avi.CreateStream(h);
        if (stream < 0 || !m_avi.SetFormat(stream, wf, sizeof wf)) {
            m_audioRefused = true;  // a stream without its format cannot be taken back
            return;
        }
        m_audioStream = stream;
        m_audioAlign = int(align);
        m_audioRate = rate;
        // Sound that begins after the pictures begins with the picture it
        // follows.
        if (m_videoRate > 0 && m_videoPos > 1)
            WriteSilence(m_videoPos - 1);
    }
    const int samples = nLen / m_audioAlign;
    if (samples > 0 && m_avi.Write(m_audioStream, m_audioPos, samples, pBuf, size_t(samples) * m_audioAlign, 0))
        m_audioPos += samples;
}

void Conversion::Write3gp(const BYTE* pData, int nLen, const FrameInfo* f) {
    if (m_3gpState.load() == kStateOff || !f)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    const int state = m_3gpState.load();
    if (state == kStateStopAsked) {
        Close3gpLocked();
        return;
    }
    DecoderModule& m = WriterModule();
    auto setParam = m.EntryAs<Kq3gpSetParamFn>(kSetParam3gp);
    auto input = m.EntryAs<Kq3gpInputDataFn>(kInput3gp);
    auto decsps = m.EntryAs<DecSpsFn>(kDecSps);
    if (state != kStateOn || !m_3gpWriter || !setParam || !input || !decsps || !pData || nLen <= 0)
        return;
    // The file has one H.264 track: frames of another codec would corrupt it.
    if (f->nType != kFrameVideo || f->nEncodeType != Codec::kH264)
        return;
    // At the start and after a break, frames wait for a key frame: those
    // before it would lack their references.
    if (m_3gpNeedKey && !IsKeyFrame(pData, nLen, f))
        return;
    void* w = m_3gpWriter;
    if (!m_3gpParamsSet) {
        int32_t width = 0, height = 0;
        int32_t r = -1;
        GuardedRun([&] { r = decsps(pData, nLen, &width, &height); });
        if (r != 0)
            return;  // frames before the first parameter set are not written
        m_3gpParamsSet = true;
        // The frame's own rate where its container gives one; else the
        // writer takes the rate of the parameter set's timing.
        const int32_t rate = f->nFrameRate >= 1 && f->nFrameRate <= uint32_t(kMaxRate) ? int32_t(f->nFrameRate) : 0;
        GuardedRun([&] { setParam(w, width, height, rate, int64_t(f->tTime), 0, 0); });
    }
    int32_t r = -1;
    GuardedRun([&] { r = input(w, pData, nLen); });
    // A frame not written leaves the next ones without their reference.
    m_3gpNeedKey = r != 0;
}
