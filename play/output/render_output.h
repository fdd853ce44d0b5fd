#pragma once

#include <atomic>
#include <memory>

#include "audio_out.h"
#include "crit_sec.h"
#include "direct_draw.h"
#include "video_render.h"
#include "window_api.h"

// One place where pictures are shown and, for a port's main output, its
// sound is played: at most one renderer and one sound player, made on
// request and deleted by Close.
//
// Threads: OpenDisplay and OpenSound run on the host's threads, under the
// process-wide output-open lock. Draw runs on the drawing thread of the
// moment and Close on the host's; both hold the output's own lock, so a
// renderer is never deleted while it draws. The draw hook runs after Draw
// let go of that lock. SetDisplayParam, OpenDisplay and Close of a port's
// main output run under the port lock. PlaySound runs only on the one thread
// that delivers the port's sound, which has ended before Close.
class RenderOutput {
public:
    static constexpr int kTypeDDraw = 0;
    static constexpr int kTypeGdi = 2;

    RenderOutput() = default;
    ~RenderOutput();
    RenderOutput(const RenderOutput&) = delete;
    RenderOutput& operator=(const RenderOutput&) = delete;

    // Makes the renderer: type 0 draws through DirectDraw, any other through
    // GDI. False when its Init failed (the output stays as it was). A
    // renderer the output already held is replaced.
    bool OpenDisplay(int nPort, HWND hWnd, int nWidth, int nHeight, VideoDrawHook pfnHook, int nType);
    // Makes and opens the sound player when there is none; false when it
    // cannot be opened (it is deleted again).
    bool OpenSound(int nChannels, int nSampleRate, int nBits);
    // Deletes the renderer and the sound player.
    void Close();
    // True when drawn by a renderer (whatever it made of it), false without
    // one. The renderer's hook, when due, runs with no lock of the output
    // held.
    bool Draw(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nWidth, int nHeight, const RECT* pSrcRect);
    // Plays one PCM block, reopening the player for a new format: the
    // player's Write result, or -1 without a player or when it does not open.
    int PlaySound(BYTE* pData, int nLen, int nBits, int nSampleRate, int nChannels);
    void SetDisplayParam(int nType, void* pValue);

    bool HasRenderer();
    bool HasSound() const { return pAudio.load() != nullptr; }
    // The renderer, for tests: valid until Close.
    VideoRender* Renderer() { return pVideo.get(); }

    // Fills the display-device list: the DirectDraw devices that come with a
    // GUID, in enumeration order. 0, or the enumeration's negative result.
    static int EnumDDrawDevices();
    static BOOL QL_CALL DDrawEnumCallback(GUID* lpGUID, char* lpDriverDescription, char* lpDriverName, void* lpContext,
                                          HMONITOR hMonitor);

private:
    std::unique_ptr<VideoRender> pVideo;
    // The renderer's window is in use as long as the renderer lives.
    WindowUse window;
    // Published to the delivering thread while it may already run.
    std::atomic<AudioOut*> pAudio{nullptr};
    CritSec cs;
};
