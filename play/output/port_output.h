#pragma once

#include <atomic>

#include "qlplayer.h"

// The output side of one port: every picture and sound block the player
// presents passes through it. It fires the display, audio and decode
// callbacks, hands pictures or sound to the decode callback instead of the
// devices when the host asked for that, counts the presented pictures and
// keeps the port's display settings.
//
// Renderers and the sound device are not here yet: pictures that no decode
// callback takes are counted and drawn nowhere, and sound that no decode
// callback takes is dropped.
//
// Threads: ShowPicture runs on the thread presenting the picture (the
// clock's, or the play thread), PlayAudio on the play thread or the clock's
// audio thread, the setters on the host's threads; the counters and settings
// are atomics read and written without a lock.
class PortOutput {
public:
    static constexpr int kInitialWidth = 352;
    static constexpr int kInitialHeight = 288;

    explicit PortOutput(int nPort);
    ~PortOutput();
    PortOutput(const PortOutput&) = delete;
    PortOutput& operator=(const PortOutput&) = delete;

    // 0 when a renderer is open, 1 when none (no window: callbacks only).
    int OpenDisplay(HWND hWnd);
    // Renderers closed, frame counters reset; 0.
    int Close();
    // 0 the picture was handled, 1 it was not (another port, or nothing to
    // draw on). pY null: a frame without picture, counted by nCount only.
    // nCount is 1 for a new frame, 0 for a picture presented again or a still.
    int ShowPicture(int nPort, BYTE* pY, BYTE* pU, BYTE* pV, int nCount, int nSize);
    // 0 handled, 1 another port.
    int PlayAudio(int nPort, BYTE* pBuf, int nLen, int nBits, int nSampleRate, int nChannels);
    // 0 drawn, 1 nothing to draw.
    int Refresh();
    // 0, or 1 for a region outside 0..15.
    int RefreshRegion(int nRegion, BYTE* pY);
    void SetDisplayParam(int nType, void* pValue);
    int SetSecondWnd(HWND hWnd);
    // 1 when the sound player is open, 0 when not.
    int OpenSound();
    int CloseSound();
    int SetWaveAudioCoef(int n);
    int GetWaveAudioCoef() const { return nWaveCoef.load(); }
    int SetDecCBStream(int n);
    int GetDecCBStream() const { return nDecCBStream.load(); }
    // 1 for 1 (normal) or 2 (quarter), stored; else 0.
    int SetDisplayType(int n);
    int GetDisplayType() const { return nDisplayType.load(); }
    void SetPictureSize(int w, int h);
    int GetWidth() const { return nWidth.load(); }
    int GetHeight() const { return nHeight.load(); }
    int GetCurFrameNum() const { return nCurFrameNum.load(); }
    int GetShownFrames() const { return nShownFrames.load(); }
    // Stored only for 0 <= n < the port's total frames (never without a source).
    void SetCurFrameNum(int n);

private:
    int nPort;
    std::atomic<int> nWidth{kInitialWidth};
    std::atomic<int> nHeight{kInitialHeight};
    std::atomic<int> nCurFrameNum{-1};
    std::atomic<int> nShownFrames{0};
    std::atomic<int> nDecCBStream{QL_DECCB_BOTH};
    std::atomic<int> nDisplayType{1};
    std::atomic<int> nWaveCoef{0};
    std::atomic<BYTE> bDisplayOpen{0};
    std::atomic<HWND> m_hWnd{nullptr};
    std::atomic<HWND> m_hSecondWnd{nullptr};
};
