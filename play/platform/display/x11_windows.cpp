#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "headless_windows.h"

using Session = X11Connection::Session;

namespace {
constexpr uint32_t kAlpha = 0xFF000000u;
// How deep an ancestor of a window may lie and still carry its WM state.
constexpr int kMaxAncestors = 16;

// A window the library can draw into: TrueColor, 8 bits per channel in the
// layout of its pixels.
bool CanDraw(const XWindowAttributes& a) {
    if (a.c_class != InputOutput || !a.visual || (a.depth != 24 && a.depth != 32))
        return false;
    const Visual* v = a.visual;
    return v->c_class == TrueColor && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF &&
           a.width > 0 && a.height > 0 && a.width <= X11Windows::kMaxSide && a.height <= X11Windows::kMaxSide;
}

bool HasState(Display* d, Window w, Atom state, Atom value) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) != Success)
        return false;
    bool found = false;
    if (data && type == XA_ATOM && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + count, value) != atoms + count;
    }
    if (data)
        XFree(data);
    return found;
}

// Whether the window manager keeps the window, or the top-level window
// holding it, hidden while it stays mapped.
bool Hidden(const Session& s, Window w, Window root, const X11Connection::Facts& f) {
    for (int depth = 0; depth < kMaxAncestors && w && w != root; ++depth) {
        // A server lost on the way takes no more requests.
        Display* d = s.display();
        if (!d)
            return false;
        if (HasState(d, w, f.wmState, f.wmHidden))
            return true;
        if (!s.display())
            return false;
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &r, &parent, &children, &n))
            return false;
        if (children)
            XFree(children);
        w = parent;
    }
    return false;
}

// A buffer of w x h in shared memory, attached on the server; false (with
// nothing left behind) when the server cannot attach it. The image keeps a
// pointer to *pShm, which must stay where it is.
bool MakeShared(Session& s, Visual* visual, int depth, int w, int h, XImage** pImage, XShmSegmentInfo* pShm) {
    Display* d = s.display();
    XShmSegmentInfo& shm = *pShm;
    shm = XShmSegmentInfo{};
    XImage* image = XShmCreateImage(d, visual, unsigned(depth), ZPixmap, nullptr, &shm, unsigned(w), unsigned(h));
    if (!image)
        return false;
    if (image->bits_per_pixel != 32 || image->bytes_per_line != w * 4) {
        XDestroyImage(image);
        return false;
    }
    shm.shmid = shmget(IPC_PRIVATE, size_t(w) * h * 4, IPC_CREAT | 0600);
    if (shm.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    if (shm.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(shm.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    shm.readOnly = False;
    image->data = shm.shmaddr;
    const bool attached = XShmAttach(d, &shm) && s.Sync();
    // The segment goes away with its last user, even when the process dies.
    shmctl(shm.shmid, IPC_RMID, nullptr);
    if (!attached) {
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(shm.shmaddr);
        shm = XShmSegmentInfo{};
        return false;
    }
    *pImage = image;
    return true;
}
}  // namespace

struct X11Windows::Geometry {
    int width = 0, height = 0, border = 0;
    bool minimized = false;
    POINT origin{0, 0};  // the client area's top-left on the virtual screen
};

// A window's buffer: the pixels the library writes, as an XImage over them.
// The last holder (the map, or a lease of a window that went away) frees it.
struct X11Windows::Entry {
    explicit Entry(X11Connection& c, Window w) : connection(c), id(w) {}
    ~Entry() {
        Session s(connection);
        Release(s.display());
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    X11Connection& connection;
    const Window id;
    std::mutex mutex;  // everything below; held by a lease
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shared = false;
    std::vector<uint32_t> heap;  // the pixels when not shared
    GC gc = nullptr;
    int width = 0, height = 0, depth = 0;
    Visual* visual = nullptr;

    uint32_t* Bits() const { return image ? reinterpret_cast<uint32_t*>(image->data) : nullptr; }

    // A buffer of the window's new size (depth, visual), in shared memory
    // when tryShm (*pShmFailed when that failed), keeping the pixels both
    // sizes hold. False, with no buffer, when none can be made.
    bool Remake(Session& s, const XWindowAttributes& a, bool tryShm, bool* pShmFailed) {
        Display* d = s.display();
        std::vector<uint32_t> old;
        const int ow = width, oh = height;
        if (image) {
            try {
                old.assign(Bits(), Bits() + size_t(ow) * oh);
            } catch (const std::bad_alloc&) {
                old.clear();
            }
        }
        Release(d);
        XImage* made = nullptr;
        if (tryShm && MakeShared(s, a.visual, a.depth, a.width, a.height, &made, &shm)) {
            shared = true;
            std::fill_n(reinterpret_cast<uint32_t*>(made->data), size_t(a.width) * a.height, 0u);
        } else {
            *pShmFailed = tryShm;
            try {
                heap.assign(size_t(a.width) * a.height, 0);
            } catch (const std::bad_alloc&) {
                return false;
            }
            made = XCreateImage(d, a.visual, unsigned(a.depth), ZPixmap, 0, reinterpret_cast<char*>(heap.data()),
                                unsigned(a.width), unsigned(a.height), 32, a.width * 4);
            if (!made || made->bits_per_pixel != 32) {
                if (made) {
                    made->data = nullptr;
                    XDestroyImage(made);
                }
                std::vector<uint32_t>().swap(heap);
                return false;
            }
            // Our pixels are in this machine's order; Xlib swaps them for a
            // server of the other one.
            made->byte_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst;
        }
        image = made;
        width = a.width;
        height = a.height;
        depth = a.depth;
        visual = a.visual;
        for (int row = 0; row < std::min(oh, height) && !old.empty(); ++row)
            std::copy_n(old.begin() + size_t(row) * ow, std::min(ow, width), Bits() + size_t(row) * width);
        return true;
    }

    // Without a display (the server is gone) only our side is freed.
    void Release(Display* d) {
        bool detached = false;
        if (image) {
            if (shared && d)
                detached = XShmDetach(d, &shm) != 0;
            image->data = nullptr;  // the pixels are ours, not Xlib's
            XDestroyImage(image);
            image = nullptr;
        }
        if (shared) {
            shmdt(shm.shmaddr);
            shm = XShmSegmentInfo{};
            shared = false;
        }
        std::vector<uint32_t>().swap(heap);
        if (gc && d)
            XFreeGC(d, gc);
        // Once this returns, the server has let go of the segment too.
        if (d && (gc || detached))
            XSync(d, False);
        gc = nullptr;
        width = height = depth = 0;
        visual = nullptr;
    }
};

class X11Windows::Lease : public PixelLease {
public:
    Lease(X11Windows& owner, std::shared_ptr<Entry> e, std::unique_lock<std::mutex> lock, bool show)
        : m_owner(owner), m_entry(std::move(e)), m_lock(std::move(lock)), m_show(show) {
        bits = m_entry->Bits();
        width = m_entry->width;
        height = m_entry->height;
        stride = width * 4;
    }
    ~Lease() override {
        const bool gone = m_show && !m_owner.Put(*m_entry);
        m_owner.DrawEnded(m_entry->id, gone);
    }

private:
    X11Windows& m_owner;
    std::shared_ptr<Entry> m_entry;
    std::unique_lock<std::mutex> m_lock;
    bool m_show;
};

X11Windows& X11Windows::Instance() {
    static X11Windows windows(X11Connection::Instance());
    return windows;
}

X11Windows::X11Windows(X11Connection& connection) : m_c(connection) {}

X11Windows::~X11Windows() {
    std::map<unsigned long, std::shared_ptr<Entry>> entries;
    std::lock_guard<std::mutex> lock(m_mutex);
    entries.swap(m_entries);
}

bool X11Windows::IdOf(HWND hWnd, unsigned long* pId) {
    // X resource ids have their top three bits clear; the headless windows'
    // handles lie far above.
    const uintptr_t v = reinterpret_cast<uintptr_t>(hWnd);
    if (v == 0 || v > 0x1FFFFFFFu)
        return false;
    *pId = static_cast<unsigned long>(v);
    return true;
}

bool X11Windows::Owns(HWND hWnd) const {
    unsigned long id = 0;
    if (!IdOf(hWnd, &id) || !m_c.Open())
        return false;
    bool window = false;
    std::vector<unsigned long> destroyed;
    {
        Session s(m_c);
        Display* d = s.display();
        XWindowAttributes a;
        window = d && XGetWindowAttributes(d, id, &a) != 0;
        destroyed = TakeDestroyed(s);
    }
    if (!window)
        destroyed.push_back(id);
    ForgetAll(destroyed);
    return window;
}

std::vector<unsigned long> X11Windows::TakeDestroyed(const Session& s) {
    std::vector<unsigned long> ids;
    // Only the windows in use send us anything (their structure events).
    // The server may go meanwhile: each call asks the session again.
    while (Display* d = s.display()) {
        if (XPending(d) <= 0)
            break;
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == DestroyNotify && ev.xdestroywindow.event == ev.xdestroywindow.window)
            ids.push_back(ev.xdestroywindow.window);
    }
    return ids;
}

void X11Windows::ForgetAll(const std::vector<unsigned long>& ids) const {
    for (unsigned long id : ids)
        Forget(id);
}

void X11Windows::Hold(HWND hWnd) {
    unsigned long id = 0;
    if (!IdOf(hWnd, &id))
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_users[id]++ > 0)
            return;
    }
    if (!m_c.Open())
        return;
    // Told when it is destroyed, so its buffer goes even while no one draws.
    Session s(m_c);
    if (Display* d = s.display()) {
        XSelectInput(d, id, StructureNotifyMask);
        XFlush(d);
    }
}

void X11Windows::LetGo(HWND hWnd) {
    unsigned long id = 0;
    if (!IdOf(hWnd, &id))
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_users.find(id);
        if (it == m_users.end() || --it->second > 0)
            return;
        m_users.erase(it);
    }
    Forget(id);
    if (!m_c.Tried())
        return;
    std::vector<unsigned long> destroyed;
    {
        Session s(m_c);
        if (Display* d = s.display()) {
            // A window already gone makes an error, which the session keeps.
            XSelectInput(d, id, NoEventMask);
            XFlush(d);
        }
        destroyed = TakeDestroyed(s);
    }
    ForgetAll(destroyed);
}

void X11Windows::DrawEnded(unsigned long id, bool gone) {
    std::shared_ptr<Entry> e;  // the lease still holds it
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!gone && m_users.count(id))
        return;
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    e = std::move(it->second);
    m_entries.erase(it);
}

bool X11Windows::Post(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    unsigned long id = 0;
    if (!IdOf(hWnd, &id) || !m_c.Open())
        return false;
    Session s(m_c);
    Display* d = s.display();
    if (!d)
        return false;
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = id;
    ev.xclient.message_type = m_c.Info().message;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(nMsg);
    ev.xclient.data.l[1] = static_cast<long>(wParam);
    ev.xclient.data.l[2] = static_cast<long>(lParam);
    // No event mask: the event goes to the client that made the window.
    const Status sent = XSendEvent(d, id, False, NoEventMask, &ev);
    XFlush(d);
    return sent != 0 && !s.Failed();
}

bool X11Windows::Query(HWND hWnd, bool withOrigin, Geometry* g) const {
    unsigned long id = 0;
    if (!IdOf(hWnd, &id) || !m_c.Open())
        return false;
    int result = QueryId(id, withOrigin, g);
    if (result < 0)
        Forget(id);
    return result > 0;
}

int X11Windows::QueryId(unsigned long id, bool withOrigin, Geometry* g) const {
    Session s(m_c);
    Display* d = s.display();
    XWindowAttributes a;
    if (!d)
        return 0;
    if (!XGetWindowAttributes(d, id, &a))
        return -1;
    const X11Connection::Facts& f = m_c.Info();
    g->width = a.width;
    g->height = a.height;
    g->border = a.border_width;
    // Unmapped, under an unmapped ancestor (an iconified top-level), or
    // hidden by the window manager.
    g->minimized = a.map_state != IsViewable || Hidden(s, id, a.root, f);
    if (withOrigin && !g->minimized) {
        if (!s.display())
            return 0;
        int x = 0, y = 0;
        Window child = 0;
        if (!XTranslateCoordinates(d, id, a.root, 0, 0, &x, &y, &child))
            return 0;
        g->origin = POINT{x - f.origin.x, y - f.origin.y};
    }
    return 1;
}

bool X11Windows::ClientRect(HWND hWnd, RECT* pRect) const {
    Geometry g;
    if (!pRect || !Query(hWnd, false, &g))
        return false;
    *pRect = g.minimized ? RECT{0, 0, 0, 0} : RECT{0, 0, g.width, g.height};
    return true;
}

bool X11Windows::ClientOrigin(HWND hWnd, POINT* pPoint) const {
    Geometry g;
    if (!pPoint || !Query(hWnd, true, &g))
        return false;
    *pPoint = g.minimized ? POINT{HeadlessWindows::kMinimizedPos, HeadlessWindows::kMinimizedPos} : g.origin;
    return true;
}

bool X11Windows::WindowRect(HWND hWnd, RECT* pRect) const {
    Geometry g;
    if (!pRect || !Query(hWnd, true, &g))
        return false;
    if (g.minimized) {
        // Off every monitor, as a minimized window lies.
        const int p = HeadlessWindows::kMinimizedPos;
        *pRect = RECT{p, p, p + HeadlessWindows::kMinimizedWidth, p + HeadlessWindows::kMinimizedHeight};
        return true;
    }
    *pRect = RECT{g.origin.x - g.border, g.origin.y - g.border, g.origin.x + g.width + g.border,
                  g.origin.y + g.height + g.border};
    return true;
}

bool X11Windows::IsMinimized(HWND hWnd) const {
    Geometry g;
    return Query(hWnd, false, &g) && g.minimized;
}

std::shared_ptr<X11Windows::Entry> X11Windows::EntryOf(unsigned long id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(id);
    if (it != m_entries.end())
        return it->second;
    auto e = std::make_shared<Entry>(m_c, id);
    m_entries.emplace(id, e);
    return e;
}

void X11Windows::Forget(unsigned long id) const {
    std::shared_ptr<Entry> e;  // freed once the map's lock is let go
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    e = std::move(it->second);
    m_entries.erase(it);
}

std::unique_ptr<PixelLease> X11Windows::LockPixels(HWND hWnd) {
    unsigned long id = 0;
    if (!IdOf(hWnd, &id) || !m_c.Open())
        return nullptr;
    std::shared_ptr<Entry> e = EntryOf(id);
    std::unique_lock<std::mutex> lock(e->mutex);
    bool show = false;
    bool gone = false;
    bool drawable = true;
    std::vector<unsigned long> destroyed;
    {
        Session s(m_c);
        Display* d = s.display();
        destroyed = TakeDestroyed(s);
        XWindowAttributes a;
        if (!d || !XGetWindowAttributes(d, id, &a)) {
            gone = true;
        } else if (!CanDraw(a)) {
            drawable = false;
        } else {
            if (a.width != e->width || a.height != e->height || a.depth != e->depth || a.visual != e->visual) {
                bool shmFailed = false;
                const bool ok = e->Remake(s, a, m_shmAllowed && !m_shmBroken && m_c.Info().shm, &shmFailed);
                if (shmFailed)
                    m_shmBroken = true;  // the server cannot share our memory
                drawable = ok;
            }
            if (drawable && !e->gc && s.display()) {
                XGCValues values;
                values.graphics_exposures = False;
                e->gc = XCreateGC(d, id, GCGraphicsExposures, &values);
            }
            show = a.map_state == IsViewable;
        }
    }
    if (gone || !drawable) {
        lock.unlock();
        if (gone)
            destroyed.push_back(id);
        else
            DrawEnded(id, false);
        e.reset();
        ForgetAll(destroyed);
        return nullptr;
    }
    ForgetAll(destroyed);
    return std::make_unique<Lease>(*this, std::move(e), std::move(lock), show);
}

bool X11Windows::Put(Entry& e) {
    Session s(m_c);
    Display* d = s.display();
    if (!d)
        return false;
    if (!e.image || !e.gc)
        return true;
    uint32_t* bits = e.Bits();
    const size_t n = size_t(e.width) * e.height;
    // A window of depth 32 takes the top byte as its opacity.
    if (e.depth == 32)
        for (size_t i = 0; i < n; ++i)
            bits[i] |= kAlpha;
    if (e.shared)
        XShmPutImage(d, e.id, e.gc, e.image, 0, 0, 0, 0, unsigned(e.width), unsigned(e.height), False);
    else
        XPutImage(d, e.id, e.gc, e.image, 0, 0, 0, 0, unsigned(e.width), unsigned(e.height));
    // The server has read the pixels once this returns, so they may change.
    bool there = s.Sync();
    if (!there && s.display()) {
        XWindowAttributes a;
        there = XGetWindowAttributes(d, e.id, &a) != 0;
    }
    if (e.depth == 32)
        for (size_t i = 0; i < n; ++i)
            bits[i] &= ~kAlpha;
    return there;
}

bool X11Windows::SharedBuffer(HWND hWnd) const {
    unsigned long id = 0;
    if (!IdOf(hWnd, &id))
        return false;
    std::shared_ptr<Entry> e;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(id);
        if (it == m_entries.end())
            return false;
        e = it->second;
    }
    std::lock_guard<std::mutex> lock(e->mutex);
    return e->shared;
}
