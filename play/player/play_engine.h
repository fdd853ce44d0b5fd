#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "audio_decoder.h"
#include "conversion.h"
#include "f264_decoder.h"
#include "frame_buffer_info.h"
#include "frame_sink.h"
#include "mpeg4_video_decoder.h"
#include "overlay_records.h"
#include "page_block.h"
#include "play_clock.h"
#include "port_host.h"
#include "qlplayer.h"
#include "still_filter.h"
#include "svac_video_decoder.h"

struct FrameInfo;
class StreamDemuxer;

// What the player hands to PlayEngine::Open.
struct PlayEngineOpenParams {
    int32_t nPort = 0;
    PortHost* pHost = nullptr;        // null: no callbacks, default fluency, zero key
    FrameSink* pFrameSink = nullptr;  // takes what the engine and its clock present
    int32_t nBufferCount = 30;        // blocks of the picture queue
    int32_t nStreamMode = 0;          // PlayEngine::kStream*
    int32_t nReserved = 0;
    int32_t bNoClock = 0;  // 1: the decode callback takes pictures and sound
    HWND hWnd = nullptr;   // the play window, for the MPEG-4 decoder
};

// Fields of the last I-frame, as its parser gave them.
struct LastIFrameInfo {
    uint32_t nYear = 0;
    uint32_t nMonth = 0;
    uint32_t nDay = 0;
    uint32_t nHour = 0;
    uint32_t nMinute = 0;
    uint32_t nSecond = 0;
    uint32_t tTime = 0;
    uint32_t nFrameRate = 0;
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
};

// What PlayEngine::ResetBuffers flushes.
enum class FlushMode : int {
    kQueues = 0,    // both queues and the parser (format kept), on the play thread
    kPictures = 1,  // the waiting pictures
    kStop = 2,      // the frame loop and the picture queue stop (never waits)
    kRedetect = 3,  // as kQueues, the format detected again
};

// The engine's decoders. H.264 and sound are the library's own unless
// replaced; MPEG-4 and SVAC come from elsewhere. A null one decodes nothing.
struct PlayEngineDecoders {
    std::unique_ptr<Mpeg4VideoDecoder> pMpeg4;
    std::unique_ptr<SvacVideoDecoder> pSvac;
    std::unique_ptr<H264VideoDecoder> pH264 = std::make_unique<F264Decoder>();
    std::unique_ptr<AudioDecoder> pAudio = std::make_unique<AudioDecoder>();
};

// A port's decode and dispatch engine. The play thread hands it every block
// of bytes it reads (InputData); the engine parses it into frames, follows
// each frame's codec to a decoder, and routes the result to the clock's
// queues or straight to the frame sink. The host's threads call the
// control operations (play, pause, stop, speed, flushes, settings) while
// the play thread runs; flags shared between them are atomics.
//
// Calling order: construct; Open once; Play; InputData on the play thread
// with control calls in between; Stop; once the play thread has ended,
// CloseRecording; destroy.
//
// Picture buffers (the picture queue's blocks and the still buffer) hold one
// picture of the current size, W x H x 3 / 2 bytes; for SVAC a quarter more,
// where the decoder appends the half-size base picture in SVC mode 2
// (PictureBufferSize). Readers of a two-layer picture look for the base
// picture only in a block that holds it. Sides outside 1..kMaxSide are not
// taken: the last valid size stays, and the decoders crop to it. 0 x 0 is
// reported after a failed decode as "no picture", but buffers and decoders
// keep the last valid size.
class PlayEngine {
public:
    static constexpr int kStreamFile = 0;
    static constexpr int kStreamOpenMode = 1;  // paced by the stream's rate
    static constexpr int kStreamFluency = 2;   // paced by the queue's fill
    static constexpr int kOpenWidth = 704;
    static constexpr int kOpenHeight = 576;
    static constexpr int kSpeedNormal = 25;
    static constexpr uint32_t kMaxSide = 2000;
    static constexpr uint32_t kMaxAudioPayload = 4096;
    static constexpr int kMaxFixedRate = 250;
    static constexpr int kPatternLen = 10;

    // The library's own decoders.
    PlayEngine();
    explicit PlayEngine(PlayEngineDecoders decoders);
    ~PlayEngine();
    PlayEngine(const PlayEngine&) = delete;
    PlayEngine& operator=(const PlayEngine&) = delete;

    // Bytes of one picture buffer of w x h for a codec: the planar picture,
    // and for SVAC a quarter more, where a two-layer picture puts its base
    // layer behind the full one.
    static int PictureBufferSize(int w, int h, Codec codec);
    // The fluency allowance of a fluency level.
    static int FluencyAllowance(int nLevel);

    int Open(const PlayEngineOpenParams* p);
    // Play, Pause, StepForward and SetSpeed do nothing once a stop has
    // begun (until the next Open): a host thread's late resume must not set
    // the frame loop or the picture queue running under a stop that waits
    // for the play thread; false then.
    bool Play();
    bool Pause();
    // The frame loop and the picture queue stop; the clock holds and stops.
    void Stop();
    bool IsStopped() const { return bStopped.load(); }
    // After the play thread has ended: the conversions still open are closed.
    void CloseRecording();

    // Conversions of what plays (AVI, 3GP): started on the host's thread,
    // fed by the frame loop, asked to stop by the host or Stop.
    void StartAviConvert(const char* sFileName) { m_conversion.StartAvi(sFileName); }
    bool Start3gpConvert(const char* sFileName) { return m_conversion.Start3gp(sFileName); }
    void RequestAviStop() { m_conversion.RequestAviStop(); }
    void Request3gpStop() { m_conversion.Request3gpStop(); }
    Conversion& Conversions() { return m_conversion; }
    // The codec (nEncodeType) of the last video frame since Open; kNone
    // before one.
    Codec VideoCodec() const { return nVideoCodec.load(); }

    // The frame loop, on the play thread.
    void InputData(const BYTE* pBuf, int nLen);
    // One frame of the loop; the demultiplexer's records come through here,
    // and so can records made by hand.
    void HandleFrame(FrameInfo* f);
    // Decodes and routes one frame: false when it was dropped because the
    // picture queue stopped. May set f's bSkip.
    bool DecodeFrame(FrameInfo* f);
    // The demultiplexed-frame callback for f: whether it fired.
    bool NotifyDemux(const FrameInfo* f);
    void BuildPatternTable();
    // Position (from 1) of the skip pattern within p[1..n], or -1.
    int FindPattern(const BYTE* p, int n);

    void EnableVideo(int b) { bVideo = b; }
    void EnableAudio(int b) { bAudio = b; }
    // The key record from the nLen bytes at sKey (at most 20 are read).
    void SetDecodeKey(const char* sKey, size_t nLen = 20);
    // The SVAC decoder's result (0); 0 without one.
    void SetSvc(int nMode);
    // The function and its user value are replaced and read as one unit.
    struct WaterMark {
        WaterMarkCallBack fn = nullptr;
        void* user = nullptr;
    };
    void SetWaterMarkCallBack(WaterMarkCallBack fn, void* pUser);
    WaterMark GetWaterMarkCallBack() const;
    // The pictures queued; false (and 0 pictures) without a clock.
    bool GetVideoQueueCount(int* pCount);
    // The picture shown last; null without a clock.
    BYTE* GetCurrentDisplayBuffer();
    // A copy of it with its own size, for redraws on host threads; empty
    // without a clock or picture.
    FrameQueue::PictureCopy CopyCurrentPicture();

    // Another mode than the four flushes nothing.
    void ResetBuffers(FlushMode mode);
    // 0 while a frame seek decodes into the still buffer only.
    void EnableOutput(int b);
    // The still picture and its size (0 x 0 after a failed decode); it
    // becomes the queue's current buffer and held ticks present nothing.
    BYTE* GetStillPicture(int* pWidth, int* pHeight);
    // A frame seek shows the nPictures-th picture decoded from its key frame
    // on (display order; 1 the key frame's own), and decodes nothing after
    // it; 0: the picture decoded last. Play thread; cleared when the output
    // is enabled again.
    void SetStillTarget(int nPictures);
    bool StillReached() const { return m_stillTarget > 0 && m_stillCount >= m_stillTarget; }
    // A decoder holds pictures back for the display order.
    bool HoldsPictures() const { return m_holder != nullptr && !m_holderEmptied; }
    // On the play thread once no frame follows (kEnd: the end of a file, a
    // frame seek's target beyond the last frame) or none has come for a
    // while (kPause: a stream that ran dry): the held pictures go on as
    // decoded ones do, into the still buffer while a frame seek decodes; in
    // a pause only those that no frame still to come can precede. Video
    // goes on with the frames that follow where the decoder can, else from
    // the next I-frame. False when the picture queue stopped.
    enum class HeldDrain { kEnd, kPause };
    bool DeliverHeld(HeldDrain kind = HeldDrain::kEnd);
    // The still post-processing of a picture of the current size: the still
    // filter or the field blender by the post-processing mode, then the mask
    // sets and the fill rectangle. The picture to show: pPic or the filter's
    // work buffer.
    BYTE* PostProcessStill(BYTE* pPic);
    // False without a clock; else holds the clock and presents the next
    // waiting picture once.
    bool StepForward();
    // nSpeed in 25ths of normal.
    bool SetSpeed(int nSpeed);
    // 1..250 a fixed presentation rate, 0 back to the stream's; 0 refused.
    BOOL SetFixedFrameRate(int nRate);
    int GetPlayFrameRate();
    int GetStreamFrameRate() const { return nFrameRate; }
    // The played time in milliseconds: that of the picture shown last (the
    // clock presented it, or it went out at once) since the last flush or
    // still, else FrameTimeMs.
    uint32_t GetTimestampMs() const;
    // Milliseconds of the frame in hand since the first timed I-frame: its
    // own time where frames carry one, else its I-frame's time and the
    // frames since at the stream's rate.
    uint32_t FrameTimeMs() const;
    // False for AVI, whose frames carry no time at all: the player counts
    // the pictures shown instead.
    bool FramesCarryTime() const;
    // Year, month, day, hour, minute, second of the frame in hand; left as
    // they are when the time cannot be converted.
    void GetFrameTime(int* pTime);

    // The engine's 10 ms waits (a free picture block, a pause at a sound
    // frame); by default a real sleep.
    void SetWaitForTest(std::function<void(unsigned ms)> wait) { m_waitForTest = std::move(wait); }

    // State, for the player and for tests.
    PlayClock& Clock() { return clock; }
    StreamDemuxer& Demuxer() { return *pDemuxer; }
    int GetWidth() const { return nWidth; }
    int GetHeight() const { return nHeight; }
    int GetSpeed() const { return nSpeed; }
    int GetFixedFrameRate() const { return nFixedRate; }
    int GetStreamMode() const { return nStreamMode; }
    int GetPostMode() const { return nPostMode.load(); }
    int GetDecodeHint() const { return nDecodeHint.load(); }
    Codec GetCodec() const { return nCodec.load(); }
    Decoder* CurrentDecoder() const { return pDecoder; }
    H264VideoDecoder* H264Decoder() const { return pF264.get(); }
    Mpeg4VideoDecoder* Mpeg4Decoder() const { return pXvid.get(); }
    AudioDecoder* AudioDec() const { return pAudioDec.get(); }
    SvacVideoDecoder* SvacDecoder() const { return pSvac.get(); }
    bool HasClock() const { return !bNoClock; }
    bool IsPaused() const { return bPaused != 0; }
    bool IsStepping() const { return bStep != 0; }
    bool IsRunning() const { return bRunning != 0; }
    bool IsOutputEnabled() const { return bOutput != 0; }
    bool IsIFrameSeen() const { return bIFrameSeen != 0; }
    bool IsAnyIFrame() const { return bAnyIFrame != 0; }
    bool IsFirstShown() const { return bFirstShown; }
    bool IsSkippingGop() const { return bSkipGop != 0; }
    uint32_t GetFirstTime() const { return tFirst; }
    uint32_t GetCurrentTime() const { return tCurrent; }
    int GetFramesSinceI() const { return nFramesSinceI; }
    LastIFrameInfo GetLastIFrame() const;
    const OverlayMaskSet& GetMaskSet(int i) const { return maskSet[i & 1]; }
    const OverlayRect& GetFillRect() const { return fillRect; }
    BYTE* StillBuffer() const { return pStillBuf.get(); }
    int StillBufferSize() const { return nStillSize; }

private:
    // Waits up to ms, less when the engine is stopped meanwhile.
    void Rest(unsigned ms);
    void IFrameBookkeeping(const FrameInfo* f);
    // The time of a video frame taken, for GetTimestampMs.
    void TakeFrameTime(const FrameInfo* f);
    void SwitchCodec(Codec codec);
    bool VideoRoad(FrameInfo* f);
    // Decodes the frame into target, asking the host for the key once when
    // the decoder wants one; true when a picture came out.
    bool DecodePicture(FrameInfo* f, BYTE* target, int capacity);
    // The buffer the next picture is decoded into: the still buffer when it
    // is delivered at once, else a free block of the picture queue, waited
    // for. False when the queue stopped meanwhile.
    bool PictureTarget(bool atOnce, BYTE** pTarget, int* pCapacity);
    // A decoded picture in a queue block goes to the queue with its played
    // time; false when the queue refused it.
    bool QueuePicture(BYTE* target, const FrameInfo* f, uint32_t timeMs);
    // A decoder answered that it holds the frame's picture back.
    void NoteHeld(Decoder* d) {
        m_holder = d;
        m_holderEmptied = false;
    }
    void AudioRoad(const FrameInfo* f);
    // Decoded sound of r bytes goes to the sink at once (no clock, or a
    // file) or to the sound queue.
    void PlaySound(const FrameInfo* f, int r, int mode);
    void DataRoad(const FrameInfo* f);
    void StillRoad(const FrameInfo* f);
    // Video waits for the next I-frame, and the conversions learn of the break.
    void WaitForKeyFrame();
    // Skips a damaged group of pictures of a numbered stream: true to drop.
    bool SkipDamaged(FrameInfo* f);
    void Pace(const FrameInfo* f);
    // Hands the sink an empty picture: a frame that yielded no picture.
    void NoPicture();
    // Hands the sink a picture of that played time; under the tick lock with
    // a clock, so pictures are never taken on two threads at once.
    void DeliverAtOnce(BYTE* pic, int len, uint32_t timeMs);
    // The times of the frames whose pictures the decoder still has to give,
    // oldest first: a frame handed to the decoder enters its time, a picture
    // that comes out takes the oldest. Pictures come out in display order
    // while their frames' times come in decoding order, which is the order
    // of the display times too.
    void EnterPictureTime();
    uint32_t TakePictureTime();
    void ForgetPictureTimes() { m_pictureTimeCount = 0; }
    // The still buffer at the current buffer size, (re)made only when the
    // size changed; a new one is black.
    void EnsureStillBuffer();
    // Frees the still buffer once the clock shows pictures of the queue
    // again (until the next still nothing reads it), unless a frame seek
    // used it since Open.
    void ReleaseStillWhenReplaced();
    bool IsVideoDecoder(const Decoder* d) const;
    // The decoder of a codec; null for frames that are not decoded.
    Decoder* DecoderFor(Codec codec) const;
    void FireWaterMark(const FrameInfo* f, int nType);
    void FlushQueues();
    // The picture queue, and the frame loop too when asked, run again unless
    // a stop has begun; false then.
    bool RunUnlessStopped(bool bFrameLoop);
    void WaitStep();                   // up to a step, less once stopped
    void WaitForBlock(FrameQueue& q);  // up to a step, less once the queue stops

    PlayClock clock;  // declared first: destroyed last

    PageBlock pStillBuf;  // its own pages, so a resize gives the old ones back
    int nStillSize = 0;
    int nStillLen = 0;  // bytes of the picture decoded into it last
    StillFilter stillFilter;
    alignas(16) BYTE audioOutBuf[AudioDecoder::kOutSize] = {};
    // Reported size: 0 x 0 after a failed decode.
    std::atomic<int> nWidth{352};
    std::atomic<int> nHeight{288};
    // The last valid size: the one the buffers and decoders have.
    int nBufWidth = 352;
    int nBufHeight = 288;
    FrameBufferInfo writeRec;  // carries every picture to the queue
    std::atomic<Codec> nCodec{Codec::kH264};

    std::unique_ptr<H264VideoDecoder> pF264;
    std::unique_ptr<Mpeg4VideoDecoder> pXvid;
    std::unique_ptr<AudioDecoder> pAudioDec;
    std::unique_ptr<SvacVideoDecoder> pSvac;
    Decoder* pDecoder = nullptr;
    std::unique_ptr<StreamDemuxer> pDemuxer;
    std::atomic<int> nDemuxType{0};  // its stream type, for the host's time queries

    std::atomic<int> bSkipGop{0};
    BYTE skipPattern[kPatternLen] = {};
    int skipNext[kPatternLen + 1] = {};
    bool bSkipTableReady = false;

    // Written by Open under the port lock, read by the host's queries and
    // control calls without it.
    std::atomic<FrameSink*> pFrameSink{nullptr};
    std::atomic<int> nPort{0};
    PortHost* m_host = nullptr;  // set by Open before the play thread starts
    std::atomic<int> nFrameRate{25};
    std::atomic<int> nSpeed{kSpeedNormal};
    std::atomic<int> nStreamMode{kStreamFile};
    std::atomic<int> nPostMode{0};
    std::atomic<int> nDecodeHint{0};
    std::atomic<int> bNoClock{0};
    std::atomic<bool> bStopped{false};
    // Orders a stop against the calls that set the engine running again; no
    // callback runs and nothing is waited for under it.
    std::mutex m_runLock;
    std::atomic<int> bPaused{0};
    std::atomic<int> bStep{0};
    std::atomic<int> bOutput{1};
    std::atomic<int> bRunning{1};
    // The play thread's rests end as soon as a stop clears bRunning.
    std::mutex m_restLock;
    std::condition_variable m_restWake;
    std::atomic<int> bIFrameSeen{0};
    std::atomic<int> bAnyIFrame{0};
    std::atomic<int> bVideo{1};
    std::atomic<int> bAudio{0};
    std::atomic<bool> bFirstShown{false};
    std::atomic<uint32_t> tFirst{0};
    std::atomic<uint32_t> tCurrent{0};
    std::atomic<int> nFramesSinceI{0};
    // The time of the frame in hand (GetTimestampMs): the first time taken,
    // and the last one (high word) with the frames counted since (low word).
    std::atomic<bool> m_timed{false};
    std::atomic<uint32_t> m_firstMs{0};
    std::atomic<uint64_t> m_stamp{0};
    std::atomic<int> nFixedRate{0};
    std::atomic<Codec> nVideoCodec{Codec::kNone};

    mutable std::mutex m_lastIFrameLock;  // the host's time queries read it
    LastIFrameInfo lastIFrame;

    OverlayMaskSet maskSet[2];
    OverlayRect fillRect;
    int nAudioBacklogRounds = 0;
    // Play thread only: the video decoder that holds pictures back for the
    // display order (null: none; emptied: it gave them all and decodes on
    // from them, so a flush still tells it), and a frame seek's count of
    // pictures.
    Decoder* m_holder = nullptr;
    bool m_holderEmptied = false;
    // See EnterPictureTime: a ring, as a decoder holds a few pictures at most.
    std::array<uint32_t, 32> m_pictureTimes{};
    size_t m_pictureTimeFirst = 0;
    size_t m_pictureTimeCount = 0;
    int m_stillTarget = 0;
    int m_stillCount = 0;
    bool m_keepStill = false;

    // Orders Open's taking of the port's key against keys the host gives.
    std::mutex m_keyLock;
    mutable std::mutex m_waterMarkLock;  // held only while the pair is copied
    WaterMark waterMark;
    std::function<void(unsigned ms)> m_waitForTest;

    Conversion m_conversion;
};
