#pragma once

#include "decoder.h"
#include "f264/f264_api.h"

class DecoderModule;

// H.264 video (codec 2) through the module libf264.so, loaded once per
// process from the library's own folder. Results: 0 success, -1 failure.
class F264Decoder final : public H264VideoDecoder {
public:
    static constexpr const char* kModuleFile = "libf264.so";

    F264Decoder() = default;
    ~F264Decoder();
    F264Decoder(const F264Decoder&) = delete;
    F264Decoder& operator=(const F264Decoder&) = delete;

    // Loads the module on first use; -1 unless all five entries exist and an
    // instance exists or could be made.
    int Open() override;
    // Releases the instance; -1 (instance kept) when the module failed.
    int Close();
    // kOutput with a picture in the configured size (see Decoder); kNoOutput
    // with bHeld while the module holds the frame's picture back for the
    // display order; no instance or no picture: kFailed.
    DecodeStatus Decode(const DecodeInput& in, DecodeOutput& out) override;
    // Through the module's flush entry; without it nothing is drained, and
    // held pictures are dropped by a reset.
    DecodeStatus Drain(DecodeOutput& out) override;
    DecodeStatus DrainSettled(DecodeOutput& out) override;
    bool GoesOnAfterDrain() const override { return m_goesOn; }
    void DropHeld() override;
    int Reset() override;
    // A new size resets the instance; the stored size does nothing.
    void SetPicSize(int nWidth, int nHeight) override;

    bool HasInstance() const { return hDecoder != nullptr; }
    int Width() const { return nWidth; }
    int Height() const { return nHeight; }
    // The module's description of the last decoded picture.
    const F264Picture& Picture() const { return picture; }

    // The bytes of a frame that go to the module: a frame that begins with a
    // supplemental unit (00 00 00 01 06) starts at the first later unit of
    // type 1 or 17, when there is one; every other frame goes whole.
    static int SeiSkip(const BYTE* pData, int nLen);

    // The process-wide module state.
    static DecoderModule& Module();
    // Forgets the load, so a test can load from another folder.
    static void ForgetModuleForTest();

private:
    // The picture the module described last, into the configured layout.
    bool CopyPicture(DecodeOutput& out);
    DecodeStatus DrainMode(DecodeOutput& out, int32_t nMode);

    int nWidth = 0;
    int nHeight = 0;
    F264Picture picture{};
    void* hDecoder = nullptr;
    bool m_mayHold = false;  // a picture was held back since the instance was new
    bool m_goesOn = false;   // the last drain left the instance decoding on
};
