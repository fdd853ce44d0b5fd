#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "svac_video_decoder.h"

struct SvacDecOutput;

// SVAC video (codecs 5 and 6) through the SVAC library linked into this
// library (svac/svac_api.h). It gives the library the port's key before
// every frame, counts key failures (-12 the first since Open, -11 later),
// composes the picture from the base and enhancement layers by the SVC mode
// and turns the extension's time record into "time:YYYYMMDD-hhmmss".
//
// The key record and the SVC mode may be set from the host's threads while
// the play thread decodes: the record sits behind a small lock and is copied
// out whole before each frame, the mode is atomic. Every copy of the key is
// wiped when replaced and when the decoder goes; none is ever logged.
class SvacDecoder final : public SvacVideoDecoder {
public:
    static constexpr size_t kKeyRecord = 20;
    static constexpr size_t kParamSize = 1024;
    static constexpr size_t kExtTextSize = 4096;

    SvacDecoder();
    ~SvacDecoder() override;
    SvacDecoder(const SvacDecoder&) = delete;
    SvacDecoder& operator=(const SvacDecoder&) = delete;

    // A fresh instance; size and mode cleared, key failures count from 1. 0.
    int Open() override;
    int Close();
    // kOutput with a picture (W x H; in mode 2 followed by the half-size
    // base picture, nBytes covering both); kNoOutput without a picture;
    // kKeyFirst / kKeyAgain when the key does not open the stream; anything
    // else kFailed.
    DecodeStatus Decode(const DecodeInput& in, DecodeOutput& out) override;
    // Close and Open, keeping the configured size and the SVC mode. 0.
    int Reset() override;
    // Stores the size; the work area follows it at the next frame.
    void SetPicSize(int nWidth, int nHeight) override;
    // Copies at most 20 bytes of the key record from pKey.
    void SetParamBlock(const BYTE* pKey, size_t nLen) override;
    void SetSvcMode(int nMode) override;
    const char* GetExtText() override;

    int Width() const { return nWidth; }
    int Height() const { return nHeight; }
    int SvcMode() const { return nSvcMode.load(); }
    bool HasInstance() const { return hDecoder != nullptr; }
    size_t WorkAreaSize() const { return nWorkSize; }

    // Called with each of the decoder's key stores right before it is
    // released (after the wipe), so a test can see that nothing is left.
    using KeyReleaseHook = void (*)(const BYTE* p, size_t n);
    static void SetKeyReleaseHookForTest(KeyReleaseHook fn);

private:
    bool EnsureWorkArea(size_t bytes);
    void TakeExtension();
    SvacDecOutput Layers(BYTE* pOut, int W, int H) const;
    void GiveKey();
    // kKeyFirst for the first key failure since Open, then kKeyAgain.
    DecodeStatus KeyFailed();
    // The W x H picture shown, from the layers the library decoded (r: what
    // it returned), by the SVC mode.
    DecodeStatus Compose(const SvacDecOutput& out, int r, int W, int H, DecodeOutput& output);

    int nWidth = 352;
    int nHeight = 288;
    std::atomic<int> nSvcMode{0};
    char szExtText[kExtTextSize] = {};
    bool bNewExtText = false;
    std::unique_ptr<BYTE[]> pWork;
    size_t nWorkSize = 0;
    void* hDecoder = nullptr;
    std::mutex keyLock;  // guards param
    BYTE param[kParamSize] = {};
    int nKeyState = 1;
};
