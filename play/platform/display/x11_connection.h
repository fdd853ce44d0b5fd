#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "qlplayer.h"
#include "window_backend.h"

// Xlib's display, without Xlib's macros in every file that includes this.
struct _XDisplay;

// The library's one connection to the X display: opened on first need, and
// only tried once per process, so a host without a display pays one failed
// attempt and nothing opens. Every use goes through a Session, which holds
// the connection's lock and catches what Xlib reports on this connection (a
// request's error, a lost server) instead of letting the default handlers
// end the host's process. Errors on the host's own connections still go to
// the host's handlers.
class X11Connection {
public:
    static X11Connection& Instance();

    X11Connection() = default;
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Opens the connection the first time a display is reachable (the one
    // DISPLAY names); true while it is open and the server is there.
    bool Open();
    // Whether an attempt to open was made, and whether it succeeded.
    bool Tried() const;
    bool Connected() const;

    // What the display offers, fixed when it opens.
    struct Facts {
        bool shm = false;            // MIT-SHM, on a server that takes our byte order
        unsigned long message = 0;   // the _QLPLAYER_MSG atom
        unsigned long wmState = 0;   // _NET_WM_STATE
        unsigned long wmHidden = 0;  // _NET_WM_STATE_HIDDEN
        // The monitors, the primary first. The virtual screen's (0, 0) is the
        // primary's top-left corner, which lies at origin on the root window.
        std::vector<RECT> monitors;
        POINT origin{0, 0};
    };
    // Valid once Open() succeeded; fixed from then on.
    const Facts& Info() const { return m_facts; }

    // The display's monitors (see Facts), when a display is reachable.
    static bool ReadMonitors(std::vector<RECT>* pRects);

    class Session {
    public:
        explicit Session(X11Connection& c);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        // Null when the connection is not open or the server is gone: what
        // was made on a lost connection is freed on our side only.
        _XDisplay* display() const;
        // Waits until the server has handled every request made so far; false
        // when one made in this session failed or the server is gone.
        bool Sync();
        // Whether a request of this session failed, as far as the server's
        // answers have been read.
        bool Failed() const;

    private:
        X11Connection& m_c;
        std::unique_lock<std::mutex> m_lock;
        bool m_trapped = false;
    };

private:
    friend class X11ErrorTrap;
    bool Connect();
    void ReadFacts(_XDisplay* d);
    // With m_mutex held: marks the connection lost once the server's end of
    // its socket has closed.
    void NoticeHangUp();

    std::mutex m_openMutex;      // held through the first Open()
    mutable std::mutex m_mutex;  // the display and everything below
    enum class State { kUntried, kOpen, kLost, kUnreachable } m_state = State::kUntried;
    _XDisplay* m_display = nullptr;
    Facts m_facts;
    // Where this session's requests begin, and whether one of them failed.
    unsigned long m_firstSerial = 0;
    bool m_failed = false;
};
