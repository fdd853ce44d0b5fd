#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "codec.h"
#include "crit_sec.h"
#include "mpeg4/mpeg4_api.h"
#include "qlplayer.h"

struct FrameInfo;

// Serialises loading the conversion modules; built in the order of
// build_step.h.
extern CritSec g_csConvertLoad;

// A port's conversions of what it plays: an AVI file (the decoded pictures
// encoded again as MPEG-4 through the encoder of libdllmpeg4.so, the decoded
// sound as PCM) and a 3GP file (the H.264 frames as they are, through
// libp3gpp.so). The host's threads start them and ask them to stop; the
// play thread hands them every decoded picture, its frame and every decoded
// sound block, and closes a conversion asked to stop at its next frame.
//
// The two streams of the AVI file are kept in step: where the port skips
// sound while its pictures go on, or its pictures break off (a seek, a
// reset, damaged data), the next picture finds the shorter stream brought
// up to the longer one: silence in place of the missing sound, or the last
// picture held for the missing pictures. The 3GP file takes frames again
// from a key frame after every break, so no frame in it lacks its
// references.
//
// One lock serialises starts, writes, stop requests and closes, so a start
// or a close on the host's thread never finishes a file under the play
// thread's write. It is a leaf: no callback runs and no other lock of ours
// is taken while it is held (the modules are loaded before it is taken).
class Conversion {
public:
    static constexpr int kEncodeBufSize = 262144;
    static constexpr int kStateOff = 0;
    static constexpr int kStateOn = 1;
    static constexpr int kStateStopAsked = 2;
    // Bytes of a file's start that FirstVideoCodec looks through.
    static constexpr int64_t kProbeBytes = 4 << 20;

    Conversion() = default;
    ~Conversion();
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // The picture size the encoder is made for when the first picture is
    // w x h: half-height and half-width pictures become full 4:3 frames.
    static void EncodedSize(int w, int h, int* pW, int* pH);
    // Enlarges a w x h picture into dst, which holds EncodedSize's
    // picture; false when the size is not an enlarged one.
    static bool Enlarge(const BYTE* src, int w, int h, BYTE* dst);
    // Tests: the encoder and writer modules count as never tried, so the
    // next start looks for them again.
    static void ForgetModulesForTest();

    // The codec (nEncodeType) of the first video frame in the recording
    // file at hostPath, read from byte `from` on as a port's demultiplexer
    // of that type reads it; kNone when none is found in its first bytes.
    static Codec FirstVideoCodec(const char* hostPath, int64_t from, int demuxType);

    // An open conversion of the kind is finished first.
    void StartAvi(const char* sFileName);
    bool Start3gp(const char* sFileName);
    void RequestAviStop();
    void Request3gpStop();
    // A decoded picture (f's nType video) of width x height at the stream's
    // frame rate, or a decoded sound block (f's nType audio; nLen 0 when
    // nothing was decoded from it).
    void WriteAvi(const BYTE* pBuf, int nLen, const FrameInfo* f, int width, int height, int frameRate);
    // The undecoded payload of a decoded picture's frame.
    void Write3gp(const BYTE* pData, int nLen, const FrameInfo* f);
    // The port's pictures break off and start again at a key frame.
    void Flush();
    // The port passed over a sound block without converting it.
    void SkipSound();
    void CloseAvi();
    void Close3gp();
    // Everything closed and both conversions off, as for a new opening.
    void Reset();

    int AviState() const { return m_aviState.load(); }
    int ThreeGpState() const { return m_3gpState.load(); }

private:
    void CloseAviLocked();
    void Close3gpLocked();
    void WriteAviPicture(const BYTE* pBuf, int nLen, int width, int height, int frameRate);
    void WriteAviSound(const BYTE* pBuf, int nLen, const FrameInfo* f);
    // Brings the shorter stream up to the end of the longer.
    void AlignAviStreams();
    // Silence from the sound's end to the start of the picture at that position.
    void WriteSilence(int64_t picture);

    std::mutex m_lock;  // leaf: everything below

    std::atomic<int> m_aviState{kStateOff};
    AviWriter m_avi;
    std::string m_aviPath;
    int m_videoStream = -1;
    int m_audioStream = -1;
    bool m_audioRefused = false;
    int m_audioAlign = 0;
    int64_t m_videoRate = 0;  // frames a second
    int64_t m_audioRate = 0;  // samples a second
    int64_t m_videoPos = 0;
    int64_t m_audioPos = 0;
    bool m_videoSeen = false;
    // Sound waits for the next picture, which aligns the streams.
    bool m_aviAlign = false;
    XvidEncCreateParam m_encCreate{};
    XvidEncFrameParam m_encFrame{};
    XvidEncStats m_encStats{};
    std::unique_ptr<BYTE[]> m_encodeBuf;
    void* m_encoder = nullptr;
    int m_sourceWidth = 0;  // the picture size the encoder was made for
    int m_sourceHeight = 0;
    std::vector<BYTE> m_enlarged;

    std::atomic<int> m_3gpState{kStateOff};
    void* m_3gpWriter = nullptr;
    bool m_3gpParamsSet = false;
    bool m_3gpNeedKey = true;  // frames wait for a key frame
};
