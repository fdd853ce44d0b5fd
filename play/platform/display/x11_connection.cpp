#include "x11_connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "headless_monitors.h"

// Xlib's error and I/O-error handlers are process-wide. A session puts ours
// in place while it runs (every read from our connection happens inside
// one) and hands whatever concerns another connection to the handler that
// was there before, so the host's own connections see no difference.
class X11ErrorTrap {
public:
    static void Install(X11Connection* c) {
        s_active.store(c);
        s_prevError.store(XSetErrorHandler(&OnError));
        s_prevIo.store(XSetIOErrorHandler(&OnIoError));
    }
    static void Remove() {
        // Put back what was there, unless someone replaced ours meanwhile.
        XErrorHandler e = XSetErrorHandler(s_prevError.load());
        if (e != &OnError)
            XSetErrorHandler(e);
        XIOErrorHandler io = XSetIOErrorHandler(s_prevIo.load());
        if (io != &OnIoError)
            XSetIOErrorHandler(io);
        s_active.store(nullptr);
    }
    // Xlib ends the process after the I/O-error handlers unless the
    // display's exit handler returns: a lost server only loses the display.
    static void OnIoExit(Display*, void*) {}

private:
    static int OnError(Display* d, XErrorEvent* e) {
        X11Connection* c = s_active.load();
        if (c && d == c->m_display) {
            // Answers to requests of an earlier session (a posted message to a
            // window that was gone) do not fail this one.
            if (e->serial >= c->m_firstSerial)
                c->m_failed = true;
            return 0;
        }
        XErrorHandler prev = s_prevError.load();
        return prev ? prev(d, e) : 0;
    }
    static int OnIoError(Display* d) {
        X11Connection* c = s_active.load();
        if (c && d == c->m_display) {
            c->m_state = X11Connection::State::kLost;
            c->m_failed = true;
            return 0;
        }
        XIOErrorHandler prev = s_prevIo.load();
        return prev ? prev(d) : 0;
    }

    static std::atomic<X11Connection*> s_active;
    static std::atomic<XErrorHandler> s_prevError;
    static std::atomic<XIOErrorHandler> s_prevIo;
};

std::atomic<X11Connection*> X11ErrorTrap::s_active{nullptr};
std::atomic<XErrorHandler> X11ErrorTrap::s_prevError{nullptr};
std::atomic<XIOErrorHandler> X11ErrorTrap::s_prevIo{nullptr};

namespace {
// Shared memory works only with a server on this machine: a remote one would
// attach its own segment of the same number.
bool LocalServer(Display* d) {
    const char* name = DisplayString(d);
    return name && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0 || name[0] == '/');
}

// The monitors on the root window, the primary first; the whole screen when
// the server has no monitor list.
std::vector<RECT> RootMonitors(Display* d) {
    std::vector<RECT> rects;
    Window root = DefaultRootWindow(d);
    int event = 0, error = 0, major = 0, minor = 0;
    if (XRRQueryExtension(d, &event, &error) && XRRQueryVersion(d, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int n = 0;
        if (XRRMonitorInfo* m = XRRGetMonitors(d, root, True, &n)) {
            int primary = -1;
            for (int i = 0; i < n; ++i) {
                if (m[i].width <= 0 || m[i].height <= 0)
                    continue;
                RECT r{m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height};
                if (m[i].primary && primary < 0) {
                    primary = 0;
                    rects.insert(rects.begin(), r);
                } else {
                    rects.push_back(r);
                }
            }
            XRRFreeMonitors(m);
        }
    }
    if (rects.empty()) {
        const int screen = DefaultScreen(d);
        rects.push_back(RECT{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)});
    }
    if (rects.size() > size_t(HeadlessMonitors::kMaxMonitors))
        rects.resize(size_t(HeadlessMonitors::kMaxMonitors));
    return rects;
}
}  // namespace

X11Connection& X11Connection::Instance() {
    static X11Connection connection;
    return connection;
}

X11Connection::~X11Connection() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_display)
        return;
    NoticeHangUp();
    if (m_state == State::kOpen) {
        X11ErrorTrap::Install(this);
        XCloseDisplay(m_display);
        X11ErrorTrap::Remove();
    } else {
        // Xlib cannot close a broken connection: every request it would send
        // on the way (freeing the screens' contexts, a last sync) waits for
        // ever. Only the socket is let go; the rest stays with the process.
        close(ConnectionNumber(m_display));
    }
    m_display = nullptr;
    m_state = State::kLost;
}

void X11Connection::NoticeHangUp() {
    if (m_state != State::kOpen || !m_display)
        return;
    // The server's end of the socket closed (the server was killed or went
    // away): seen without a request, so Xlib never meets the broken pipe.
    pollfd p{ConnectionNumber(m_display), POLLRDHUP, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)))
        m_state = State::kLost;
}

bool X11Connection::Open() {
    std::lock_guard<std::mutex> once(m_openMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != State::kUntried)
            return m_state == State::kOpen;
        if (!Connect())
            return false;
    }
    Session s(*this);
    if (Display* d = s.display())
        ReadFacts(d);
    return s.display() != nullptr;
}

bool X11Connection::Tried() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state != State::kUntried;
}

bool X11Connection::Connected() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == State::kOpen;
}

bool X11Connection::Connect() {
    m_state = State::kUnreachable;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    // Our threads and the host's may use Xlib at once.
    XInitThreads();
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    XSetIOErrorExitHandler(d, &X11ErrorTrap::OnIoExit, nullptr);
    m_display = d;
    m_state = State::kOpen;
    return true;
}

void X11Connection::ReadFacts(Display* d) {
    Facts f;
    f.message = XInternAtom(d, "_QLPLAYER_MSG", False);
    f.wmState = XInternAtom(d, "_NET_WM_STATE", False);
    f.wmHidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
    f.shm = XShmQueryExtension(d) && LocalServer(d) &&
            ImageByteOrder(d) == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst);
    std::vector<RECT> rects = RootMonitors(d);
    f.origin = POINT{rects[0].left, rects[0].top};
    for (RECT& r : rects) {
        r.left -= f.origin.x;
        r.right -= f.origin.x;
        r.top -= f.origin.y;
        r.bottom -= f.origin.y;
    }
    f.monitors = std::move(rects);
    m_facts = std::move(f);
}

bool X11Connection::ReadMonitors(std::vector<RECT>* pRects) {
    X11Connection& c = Instance();
    if (!pRects || !c.Open())
        return false;
    *pRects = c.Info().monitors;
    return true;
}

X11Connection::Session::Session(X11Connection& c) : m_c(c), m_lock(c.m_mutex) {
    m_c.NoticeHangUp();
    // Nothing goes through a lost connection, not even a request that only
    // frees: Xlib would wait for ever on it.
    if (m_c.m_state != State::kOpen)
        return;
    X11ErrorTrap::Install(&m_c);
    m_trapped = true;
    m_c.m_firstSerial = NextRequest(m_c.m_display);
    m_c.m_failed = false;
}

X11Connection::Session::~Session() {
    if (m_trapped)
        X11ErrorTrap::Remove();
}

_XDisplay* X11Connection::Session::display() const { return m_c.m_state == State::kOpen ? m_c.m_display : nullptr; }

bool X11Connection::Session::Sync() {
    Display* d = display();
    if (!d)
        return false;
    XSync(d, False);
    return !m_c.m_failed && display() != nullptr;
}

bool X11Connection::Session::Failed() const { return m_c.m_failed; }
