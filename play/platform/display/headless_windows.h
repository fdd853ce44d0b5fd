#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "window_backend.h"

// The host's headless windows, keyed by handle: client size, optional frame,
// minimized flag, a pixel buffer the library writes and the host reads, and
// a bounded queue of posted messages the host takes in order.
class HeadlessWindows : public WindowBackend {
public:
    static constexpr int kMaxSide = 16384;
    static constexpr size_t kMessageLimit = 10000;
    static constexpr int kFrameBorder = 4;
    static constexpr int kFrameCaption = 20;
    // Where a minimized window lies: every edge of its rectangle is negative.
    static constexpr int kMinimizedPos = -32000;
    static constexpr int kMinimizedWidth = 160;
    static constexpr int kMinimizedHeight = 28;

    struct Message {
        UINT nMsg;
        WPARAM wParam;
        LPARAM lParam;
    };

    // The one registry of the process.
    static HeadlessWindows& Instance();

    HeadlessWindows() = default;
    HeadlessWindows(const HeadlessWindows&) = delete;
    HeadlessWindows& operator=(const HeadlessWindows&) = delete;

    // Null for a bad size or when memory runs out.
    HWND Create(int width, int height, bool frame, bool minimized);
    bool Destroy(HWND hWnd);
    bool SetPosition(HWND hWnd, int x, int y);
    bool SetClientSize(HWND hWnd, int width, int height);
    bool SetMinimized(HWND hWnd, bool minimized);
    bool Fill(HWND hWnd, uint32_t color);
    // Copies the pixels when dstBytes is large enough; the size is reported
    // whenever the window exists.
    bool ReadPixels(HWND hWnd, uint32_t* pDst, size_t dstBytes, int* pWidth, int* pHeight) const;
    // Takes the oldest message, waiting up to timeoutMs for one (0: no wait).
    bool TakeMessage(HWND hWnd, Message* pOut, uint32_t timeoutMs);

    bool Owns(HWND hWnd) const override;
    bool Post(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) override;
    bool ClientRect(HWND hWnd, RECT* pRect) const override;
    bool ClientOrigin(HWND hWnd, POINT* pPoint) const override;
    bool WindowRect(HWND hWnd, RECT* pRect) const override;
    bool IsMinimized(HWND hWnd) const override;
    std::unique_ptr<PixelLease> LockPixels(HWND hWnd) override;

private:
    struct Window {
        std::mutex mutex;  // everything below
        std::condition_variable posted;
        bool alive = true;
        bool frame = false;
        bool minimized = false;
        int x = 0, y = 0;  // outer top-left on the virtual screen
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;
        std::deque<Message> queue;
    };
    class Lease;

    std::shared_ptr<Window> Find(HWND hWnd) const;
    static bool ValidSize(int width, int height);

    mutable std::mutex m_mutex;  // the map and the serial number
    std::map<uintptr_t, std::shared_ptr<Window>> m_windows;
    uintptr_t m_nextSerial = 1;
};
