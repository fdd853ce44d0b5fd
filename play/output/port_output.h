#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "port_host.h"
#include "qlplayer.h"
#include "render_output.h"

// The output side of one port: every picture and sound block the player
// presents passes through it. It fires the display, audio and decode
// callbacks, hands pictures or sound to the decode callback instead of the
// devices when the host asked for that, and otherwise draws the picture in
// the port's window and in up to 15 display regions (each a part of the
// picture in a window of its own), or plays the sound. It keeps the port's
// display settings and counts the presented pictures.
//
// Threads: ShowPicture runs on the thread presenting the picture (a clock
// thread, or the play thread), PlayAudio on the play thread or the clock's
// audio thread, Refresh, RefreshRegion and the setters on the host's
// threads. Counters and settings are atomics read without a lock; the
// rectangles are copied under a small lock of their own. Each RenderOutput
// serialises its draws with its closing. No lock of the output is held
// while a host callback runs: a callback may call any export.

// What the presenting player plays: its frame rate thins out drawing above 25
// a second; the two-layer mode (2) draws the base layer on the second output.
struct ShownStream {
    int frameRate = 0;
    int svcMode = 0;
};

class PortOutput {
public:
    static constexpr int kInitialWidth = 352;
    static constexpr int kInitialHeight = 288;
    static constexpr int kRegions = 16;  // entry 0 is the main picture's rectangle
    static constexpr int kMainOpenWidth = 704;
    static constexpr int kMainOpenHeight = 576;
    static constexpr int kMaxDrawRate = 25;
    static constexpr int kSkipRestart = 10000;
    static constexpr int kSoundRetryMs = 100;
    static constexpr DWORD kInitialVolume = 0x7FFF7FFF;

    PortOutput(int nPort, PortHost& host);
    ~PortOutput();
    PortOutput(const PortOutput&) = delete;
    PortOutput& operator=(const PortOutput&) = delete;

    // True when a renderer is open, false when none (no window: callbacks
    // only). DirectDraw is tried twice, then GDI.
    bool OpenDisplay(HWND hWnd);
    // Renderers and the sound player closed, frame counters reset.
    // Regions keep their entries (and draw nothing until enabled anew).
    void Close();
    // True when the picture was handled, false when not (another port, or
    // nothing to draw on). pY null: a frame without picture, counted by nCount only.
    // nCount is 1 for a new frame, 0 for a picture presented again or a
    // still. nSize: the bytes at pY (a two-layer picture is followed by its
    // base layer). `stream`: what the presenting player plays.
    bool ShowPicture(int nPort, BYTE* pY, BYTE* pU, BYTE* pV, int nCount, int nSize, ShownStream stream = {});
    // True when handled, false for another port.
    bool PlayAudio(int nPort, BYTE* pBuf, int nLen, int nBits, int nSampleRate, int nChannels);
    // Redraws pic, a w x h picture that the caller keeps alive (a copy of
    // the one shown last; 0 x 0: the current picture size); null draws
    // nothing. False with nothing to draw.
    bool Refresh(BYTE* pic = nullptr, int w = 0, int h = 0);
    // Draws the region of the w x h picture at pY (0 x 0: the current
    // picture size); false for a region outside 0..15.
    bool RefreshRegion(int nRegion, BYTE* pY, int w = 0, int h = 0);
    // False when refused (region outside 0..15, rectangle empty or outside
    // the current picture).
    bool SetDisplayRegion(int nRegion, HWND hWnd, const RECT* pSrcRect, BOOL bEnable);
    // The window of a two-layer picture's base layer; null closes it.
    void SetSecondWnd(HWND hWnd);
    // Whether the sound player is open. The player then stays
    // until Close: turning the port's sound off only stops the engine
    // handing it blocks.
    bool OpenSound();
    // False while no display is open (nothing is stored then).
    bool SetVolume(DWORD n);
    WORD GetVolume() const { return static_cast<WORD>(nVolume.load() & 0xFFFF); }
    void SetWaveAudioCoef(int n);
    int GetWaveAudioCoef() const { return nWaveCoef.load(); }
    // The wave gain, in place: each sample times (nCoef + 100) / 100 about
    // PCM's zero level, rounded half up, clamped. False for sample sizes
    // other than 8 and 16 bits (nothing changes then).
    static bool AdjustWaveAudio(BYTE* pBuf, int nLen, int nBits, int nCoef);
    void SetOverlayMode(BOOL bOverlay, COLORREF key);
    BOOL GetOverlayMode() const { return nRenderType.load() == 1 ? 1 : 0; }
    COLORREF GetColorKey() const { return colorKey.load(); }
    void SetDisplayParam(int nType, void* pValue);
    void SetDecCBStream(int n);
    int GetDecCBStream() const { return nDecCBStream.load(); }
    // Stores 1 (normal) or 2 (quarter); false for any other value.
    bool SetDisplayType(int n);
    int GetDisplayType() const { return nDisplayType.load(); }
    void SetPictureSize(int w, int h);
    int GetWidth() const { return nWidth.load(); }
    int GetHeight() const { return nHeight.load(); }
    int GetCurFrameNum() const { return nCurFrameNum.load(); }
    int GetShownFrames() const { return nShownFrames.load(); }
    // Stored only for 0 <= n < nTotalFrames, the source's frame count.
    void SetCurFrameNum(int n, uint32_t nTotalFrames);
    int GetRenderType() const { return nRenderType.load(); }
    bool IsDisplayOpen() const { return bDisplayOpen.load() != 0; }

    // Decimates a picture in place to (w/2) x (h/2): even rows and columns.
    static void QuarterPicture(BYTE* pY, BYTE* pU, BYTE* pV, int w, int h);
    // The renderers' draw hook: the port's draw callback with the context.
    void DrawHook(HDC hDC);

    // For tests: the outputs.
    RenderOutput& MainOutput() { return mainOutput; }
    RenderOutput& SecondOutput() { return secondOutput; }
    RenderOutput& RegionOutput(int n) { return regions[n].output; }

private:
    struct DisplayRegion {
        std::atomic<int> nId{-1};
        RECT rcSrc{0, 0, 0, 0};  // under m_rectLock
        std::atomic<BOOL> bEnable{0};
        RenderOutput output;
    };

    // The main picture's rectangle when one is in force, made to fit the
    // picture; false when the whole picture is shown.
    bool MainSource(int w, int h, RECT* pOut);
    // Draws the quarter picture of the w x h picture at pY on the main output.
    void DrawQuarter(const BYTE* pY, int w, int h);

    DisplayRegion regions[kRegions];
    // The quarter pictures' buffer, lent to one draw at a time.
    std::unique_ptr<BYTE[]> pQuarterBuf;  // under m_quarterLock
    size_t nQuarterSize = 0;              // under m_quarterLock
    std::mutex m_quarterLock;
    std::atomic<DWORD> nVolume{kInitialVolume};
    const int nPort;
    PortHost& m_host;
    std::atomic<int> nWidth{kInitialWidth};
    std::atomic<int> nHeight{kInitialHeight};
    std::atomic<int> nCurFrameNum{-1};
    std::atomic<int> nShownFrames{0};
    std::atomic<int> nRenderType{0};
    std::atomic<COLORREF> colorKey{0};
    std::atomic<int> nDecCBStream{QL_DECCB_BOTH};
    std::atomic<int> nDisplayType{1};
    std::atomic<int> nWaveCoef{0};
    std::atomic<int> nSkipCount{0};
    std::atomic<BYTE> bDisplayOpen{0};
    RenderOutput mainOutput;
    RenderOutput secondOutput;
    RECT rcMainSrc{0, 0, 0, 0};  // under m_rectLock
    mutable std::mutex m_rectLock;
};
