#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "window_backend.h"
#include "x11_connection.h"

// The windows of the X display: a handle is taken as an X window id, and is
// owned while it names a window on the display. The library draws into a
// client-side 32-bit buffer per window, put on the window after each unlock
// (through MIT-SHM when the server shares our memory, else XPutImage), and
// only while the window is viewable. Windows of depth 24 or 32 with a
// TrueColor 8-8-8 visual can be drawn into. Posted messages become
// ClientMessage events of type _QLPLAYER_MSG (format 32: data.l[0] the
// message, [1] wParam, [2] lParam, each as 32 bits) sent to the window's
// owner; posting never waits for the host.
//
// A window's buffer (with its shared memory, attached on the server too)
// and drawing context live while the window has users (Hold), and go with
// the last one, when a draw finds the window gone, or when the server says
// it was destroyed. A window drawn into without a user gets them for that
// draw only.
class X11Windows : public WindowBackend {
public:
    static constexpr int kMaxSide = 16384;

    static X11Windows& Instance();

    explicit X11Windows(X11Connection& connection);
    ~X11Windows() override;
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool Owns(HWND hWnd) const override;
    bool Post(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) override;
    bool ClientRect(HWND hWnd, RECT* pRect) const override;
    bool ClientOrigin(HWND hWnd, POINT* pPoint) const override;
    bool WindowRect(HWND hWnd, RECT* pRect) const override;
    bool IsMinimized(HWND hWnd) const override;
    std::unique_ptr<PixelLease> LockPixels(HWND hWnd) override;
    void Hold(HWND hWnd) override;
    void LetGo(HWND hWnd) override;

    // Test hook: make new buffers without MIT-SHM, as for a remote server.
    void UseShmForTest(bool use) { m_shmAllowed = use; }
    // Whether the window's buffer lies in shared memory (false without one).
    bool SharedBuffer(HWND hWnd) const;

private:
    struct Entry;
    struct Geometry;
    class Lease;

    static bool IdOf(HWND hWnd, unsigned long* pId);
    // The window's size, position and state; false when it is no window.
    bool Query(HWND hWnd, bool withOrigin, Geometry* g) const;
    // 1 with the geometry, -1 for an id that names no window, 0 without a display.
    int QueryId(unsigned long id, bool withOrigin, Geometry* g) const;
    // The window's buffer record, made on first use.
    std::shared_ptr<Entry> EntryOf(unsigned long id);
    // Drops the window's buffer record (freed with its last holder).
    void Forget(unsigned long id) const;
    // Puts the pixels on the window; false when the window is gone.
    bool Put(Entry& e);
    // At the end of a draw: the buffer goes unless the window has users.
    void DrawEnded(unsigned long id, bool gone);
    // With a session: the windows the server says were destroyed since.
    static std::vector<unsigned long> TakeDestroyed(const X11Connection::Session& s);
    void ForgetAll(const std::vector<unsigned long>& ids) const;

    X11Connection& m_c;
    std::atomic<bool> m_shmAllowed{true};
    std::atomic<bool> m_shmBroken{false};  // an attach failed: the server cannot share
    mutable std::mutex m_mutex;            // the maps
    mutable std::map<unsigned long, std::shared_ptr<Entry>> m_entries;
    std::map<unsigned long, int> m_users;  // windows in use, by their users
};
