#pragma once

#include "mpeg4/mpeg4_api.h"
#include "mpeg4_video_decoder.h"

class DecoderModule;

// MPEG-4 video (codec 1) through the module libdllmpeg4.so, loaded once per
// process from the library's own folder. Results: 0 or 1 success, -1
// failure.
class XvidDecoder final : public Mpeg4VideoDecoder {
public:
    static constexpr const char* kModuleFile = "libdllmpeg4.so";
    static constexpr int kLargeWidth = 704;   // pictures beyond both are
    static constexpr int kLargeHeight = 576;  // never post-processed

    XvidDecoder() = default;
    ~XvidDecoder() override;
    XvidDecoder(const XvidDecoder&) = delete;
    XvidDecoder& operator=(const XvidDecoder&) = delete;

    // Under the module's load lock: keeps the port and a non-null window,
    // loads the module, makes an instance of the stored size.
    int Open(int nPort, HWND hWnd) override;
    void UsePort(const PortHost* host) override { m_host = host; }
    // Destroys the instance; -1 when the module failed (the instance is
    // gone all the same).
    int Close();
    // kOutput with a picture in the stored size; kNoOutput for a frame that
    // completed no picture (a sequence header alone), with bHeld when its
    // picture is held back for the display order (B-frames); anything else
    // kFailed.
    DecodeStatus Decode(const DecodeInput& in, DecodeOutput& out) override;
    // The held pictures once no frame follows, one a call; and forgetting
    // them (a seek, a flush).
    DecodeStatus Drain(DecodeOutput& out) override;
    void DropHeld() override;
    int Reset() override;
    // A new size replaces the instance; the stored size does nothing.
    void SetPicSize(int nWidth, int nHeight) override;
    int Control(int nMode, int nValue) override;

    // The post-processing flags for a frame: on with the quality setting, on
    // when the window shows the picture enlarged (wider and taller), off for
    // pictures larger than 704 x 576 in both dimensions.
    static int PostFlags(int nPicQuality, const RECT* pWindow, int nWidth, int nHeight);

    bool HasInstance() const { return createParam.hInstance != nullptr; }
    int Width() const { return nWidth; }
    int Height() const { return nHeight; }
    HWND Window() const { return hWnd; }
    // The block of the last decoding call.
    const XvidDecFrameParam& LastFrameParam() const { return frameParam; }

    static DecoderModule& Module();
    static void ForgetModuleForTest();

private:
    // The frame block of a call, the post-processing chosen for this frame.
    void FillFrameParam(const BYTE* pData, int nLen, BYTE* pOut);

    int nWidth = 352;
    int nHeight = 288;
    HWND hWnd = nullptr;
    XvidDecFrameParam frameParam{};
    XvidDecCreateParam createParam{};
    int nPort = 0;
    const PortHost* m_host = nullptr;
};
