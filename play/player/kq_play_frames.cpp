// What the player does with the frames its engine presents: crop, colour
// adjustment and size reports, then the port's output.
#include "kq_play.h"

#include "exception_guard.h"

namespace {
// The player whose frame is being presented on this thread: a stop asked for
// from inside its callbacks cannot wait for the thread presenting.
thread_local const KQPlay* t_presenting = nullptr;

class Presenting {
public:
    explicit Presenting(const KQPlay* p) : m_saved(t_presenting) { t_presenting = p; }
    ~Presenting() { t_presenting = m_saved; }
    Presenting(const Presenting&) = delete;
    Presenting& operator=(const Presenting&) = delete;

private:
    const KQPlay* m_saved;
};
}  // namespace

bool KQPlay::IsOwnThread() const { return m_playThread.IsCurrent() || t_presenting == this; }

void KQPlay::TakePicture(const PictureFrame& frame) {
    if (!m_takesFrames)
        return;
    Presenting presenting(this);
    BYTE* const pic = frame.data;
    if (frame.size == 0 || !pic) {
        // A frame without picture still counts as played.
        pOutput->ShowPicture(nPort, nullptr, nullptr, nullptr, 1, 0);
        return;
    }
    int w = frame.width, h = frame.height;
    OnVideoFrame(pic, &w, &h, frame.repeat);
    const size_t luma = static_cast<size_t>(w) * h;
    pOutput->ShowPicture(nPort, pic, pic + luma, pic + luma * 5 / 4, frame.repeat ? 0 : 1, frame.size, Shown());
}

void KQPlay::TakeSound(const SoundFrame& frame) {
    if (!m_takesFrames)
        return;
    Presenting presenting(this);
    // Sound plays at normal speed only.
    if (nSpeed != kSpeedNormal || frame.size == 0)
        return;
    pOutput->PlayAudio(nPort, frame.data, frame.size, frame.bitsPerSample, frame.sampleRate, frame.channels);
}

void KQPlay::OnVideoFrame(BYTE* pBuf, int* pWidth, int* pHeight, bool bRepeat) {
    const int w = *pWidth;
    int h = *pHeight;
    if (bRepeat) {
        // The block was cropped and adjusted when it was first presented.
        h = DisplayHeight(w, h);
    } else {
        h = CropToDisplay(pBuf, w, h);
        const ColorSettings color = GetColorSettings();
        if (!color.LumaNeutral())
            adjust_luma_mmx(pBuf, pBuf, w * h, color.nContrast, color.nBrightness);
        if (!color.ChromaNeutral()) {
            BYTE* u = pBuf + static_cast<size_t>(w) * h;
            BYTE* v = pBuf + static_cast<size_t>(w) * h * 5 / 4;
            adjust_chroma_mmx(u, v, u, v, w / 2, w / 2, h / 2, color.nHue, color.nSaturation);
        }
    }
    *pHeight = h;
    if (w != pOutput->GetWidth() || h != pOutput->GetHeight()) {
        pOutput->SetPictureSize(w, h);
        m_host.ReportEncodingChange();
    }
}

void KQPlay::ShowStill(BYTE* still, int w, int h) {
    OnVideoFrame(still, &w, &h);
    const size_t luma = static_cast<size_t>(w) * h;
    // Shown once and not counted as played.
    GuardedRun([&] {
        Presenting presenting(this);
        pOutput->ShowPicture(nPort, still, still + luma, still + luma * 5 / 4, 0, static_cast<int>(luma * 3 / 2),
                             Shown());
    });
}

// ------------------------------------------------------------ colour

BOOL KQPlay::SetColor(int, int nB, int nC, int nS, int nH) {
    ColorSettings c = ColorSettings::FromHost(nB, nC, nS, nH);
    nBrightness = c.nBrightness;
    nContrast = c.nContrast;
    nSaturation = c.nSaturation;
    nHue = c.nHue;
    return 1;
}

ColorSettings KQPlay::GetColorSettings() const {
    ColorSettings c;
    c.nBrightness = nBrightness.load();
    c.nContrast = nContrast.load();
    c.nSaturation = nSaturation.load();
    c.nHue = nHue.load();
    return c;
}

BOOL KQPlay::GetColor(int, int* pB, int* pC, int* pS, int* pH) const {
    if (!pB || !pC || !pS || !pH)
        return 0;
    GetColorSettings().ToHost(pB, pC, pS, pH);
    return 1;
}
