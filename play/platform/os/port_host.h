#pragma once

#include <cstddef>
#include <memory>

#include "qlplayer.h"

// The host's callbacks of one port, as the objects a port owns fire them.
// Whoever fires a kind tests IsSet first and then calls the kind's invoker;
// an invoker returns 1 after the callback was called, 0 when the kind's
// function is null at that moment or the callback threw.
class PortCallbacks {
public:
    static constexpr int kKinds = 12;
    enum Kind {
        kDec = 0,
        kDisplay = 1,
        kDraw = 2,
        kFileRef = 3,
        kSourceBuf = 4,
        kAudio = 5,
        kVerify = 6,
        kEncTypeChange = 7,
        kFileEnd = 8,
        kDemux = 9,
        kNeedPassword = 10,
        kExtensionInfo = 11,
    };

    // The enable flag of the kind; 0 for a kind outside 0..11.
    virtual BOOL IsSet(int nKind) const = 0;
    // nKind 1: a picture, a = width, b = height. nKind 2: a sound block,
    // a = bits per sample, b = sample rate, c = channels.
    virtual BOOL InvokeDecCallBack(int nKind, BYTE* pBuf, int nSize, int a, int b, int c) = 0;
    virtual BOOL InvokeDisplayCallBack(BYTE* pBuf, int nWidth, int nHeight, int nSize) = 0;
    virtual BOOL InvokeDrawFun(HDC hDc) = 0;
    virtual BOOL InvokeFileRefCallBack() = 0;
    // Fires the source-buffer callback once per arming when the stream ring
    // holds no more than the threshold.
    virtual BOOL CheckSourceBuffer() = 0;
    // nTypeCode (100 for 8-bit sound, 101 otherwise) is what the callback
    // receives; nBits is the sample width behind it.
    virtual BOOL InvokeAudioCallBack(BYTE* pBuf, int nSize, int nTypeCode, int nBits) = 0;
    virtual BOOL InvokeDemuxCallBack(BYTE* pBuf, int nSize, DemuxFrameInfo* pInfo) = 0;
    virtual BOOL InvokeNeedDecodePasswordCallBack(int nReason) = 0;
    virtual BOOL InvokeExtensionInfoCallBack(const char* pInfo) = 0;

protected:
    ~PortCallbacks() = default;
};

// What a port offers the objects it owns (data source, player, engine,
// output). Handed to each when it is made; it outlives them.
class PortHost {
public:
    // The port's callbacks; null while the host has registered none.
    virtual std::shared_ptr<PortCallbacks> Callbacks() const = 0;
    // Whether the host asked for the draw hook on every renderer.
    virtual bool DrawHookWanted() const = 0;
    // The port's fluency level (0 to 6).
    virtual int Fluency() const = 0;
    // The key record the SVAC decoder opens with (16 bytes of key, the
    // region and enhancement flags, 2 spare bytes), copied out whole.
    static constexpr size_t kDecodeKeyBytes = 20;
    virtual void CopyDecodeKey(BYTE (&key)[kDecodeKeyBytes]) const = 0;
    // The port's picture-quality setting (post-processing of MPEG-4).
    virtual int PicQuality() const = 0;

protected:
    ~PortHost() = default;
};
