/*
 * Acts as the program that owns the windows: it creates and changes them over its own X
 * connection, reads their pixels back and picks up the messages sent to them. Open has to succeed
 * before the other calls, since apart from DestroyWindows and the destructor they use the display
 * unchecked. Requests are pushed out with XSync, and where the outcome may come later Poll repeats
 * a question to the server until it holds or time runs out. Windows from Create stay listed until
 * Destroy or DestroyWindows removes them.
 */
#include "x_host.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "support/media_factory.h"

namespace {
constexpr int kWaitMs = 30000;

template <typename Pred>
bool Poll(Pred pred, int timeoutMs = kWaitMs) {
    // The steady clock keeps the deadline right when the system time is changed during a wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tried before the deadline is looked at, so it runs at least once even with
    // a timeout of 0.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
}  // namespace

namespace {
// A window of another client may go at any time: the test's own requests on
// it fail without ending the test.
int IgnoreError(Display*, XErrorEvent*) { return 0; }
}  // namespace

bool XHost::Open() {
    if (m_display)
        return true;
    m_display = XOpenDisplay(nullptr);
    // Xlib keeps one handler for the whole process, not one per display. Its default handler ends
    // the process on the first error.
    if (m_display)
        XSetErrorHandler(&IgnoreError);
    return m_display != nullptr;
}

XHost::~XHost() {
    if (m_display)
        XCloseDisplay(m_display);
}

Window XHost::Create(int width, int height, bool map, int x, int y, int border, int depth, Window parent) {
    Display* d = m_display;
    const int screen = DefaultScreen(d);
    if (!parent)
        parent = RootWindow(d, screen);
    Window w = 0;
    if (depth == 24) {
        // This call takes depth and visual from the parent, so no visual has to be looked up here.
        w = XCreateSimpleWindow(d, parent, x, y, unsigned(width), unsigned(height), unsigned(border),
                                WhitePixel(d, screen), BlackPixel(d, screen));
    } else {
        XVisualInfo info;
        if (!XMatchVisualInfo(d, screen, depth, TrueColor, &info))
            return 0;
        XSetWindowAttributes a;
        std::memset(&a, 0, sizeof a);
        // A window whose visual differs from its parent's needs its own colormap and border pixel;
        // with the inherited ones the server answers BadMatch.
        a.colormap = XCreateColormap(d, RootWindow(d, screen), info.visual, AllocNone);
        a.background_pixel = 0xFF000000u;
        a.border_pixel = 0;
        w = XCreateWindow(d, parent, x, y, unsigned(width), unsigned(height), unsigned(border), depth, InputOutput,
                          info.visual, CWColormap | CWBackPixel | CWBorderPixel, &a);
    }
    XSelectInput(d, w, StructureNotifyMask);
    XSync(d, False);
    // Listed before mapping, so a window that never becomes viewable is still destroyed by
    // DestroyWindows, although the caller gets 0.
    m_windows.push_back(w);
    if (map && !Map(w))
        return 0;
    return w;
}

void XHost::Destroy(Window w) {
    XDestroyWindow(m_display, w);
    XSync(m_display, False);
    std::erase(m_windows, w);
}

void XHost::DestroyWindows() {
    if (!m_display)
        return;
    for (Window w : m_windows)
        XDestroyWindow(m_display, w);
    m_windows.clear();
    // True throws away every event still queued on this connection, whichever window it was for.
    XSync(m_display, True);
}

bool XHost::WaitMapState(Window w, bool viewable) {
    return Poll([&] {
        XWindowAttributes a;
        // Viewable also requires mapped ancestors: a child of an unmapped parent runs into the
        // timeout. So does a window that is gone, even when waiting for it to be unmapped.
        return XGetWindowAttributes(m_display, w, &a) && (a.map_state == IsViewable) == viewable;
    });
}

bool XHost::Map(Window w) {
    XMapWindow(m_display, w);
    XSync(m_display, False);
    return WaitMapState(w, true);
}

bool XHost::Unmap(Window w) {
    XUnmapWindow(m_display, w);
    XSync(m_display, False);
    return WaitMapState(w, false);
}

bool XHost::Resize(Window w, int width, int height) {
    XResizeWindow(m_display, w, unsigned(width), unsigned(height));
    XSync(m_display, False);
    // A window manager may carry the resize out later or change it, so the sync alone does not
    // prove the new size.
    return Poll([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(m_display, w, &a) && a.width == width && a.height == height;
    });
}

void XHost::SetHidden(Window w, bool hidden) {
    Atom state = XInternAtom(m_display, "_NET_WM_STATE", False);
    Atom value = XInternAtom(m_display, "_NET_WM_STATE_HIDDEN", False);
    // Format 32 data is passed as an array of longs, which an Atom matches. A count of 0 leaves
    // the property in place but empty.
    XChangeProperty(m_display, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value),
                    hidden ? 1 : 0);
    XSync(m_display, False);
}

std::vector<uint32_t> XHost::Grab(Window w, int width, int height) {
    std::vector<uint32_t> px;
    // The server refuses an area that is not viewable or reaches outside the window; the ignored
    // error then shows up as a null image.
    XImage* image = XGetImage(m_display, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return px;
    px.reserve(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            px.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return px;
}

bool XHost::WaitMessage(Window w, long* pData, int timeoutMs) {
    Atom type = XInternAtom(m_display, "_QLPLAYER_MSG", False);
    return Poll(
        [&] {
            XEvent ev;
            // Takes only client messages for w out of the queue and does not block; other events
            // stay queued.
            while (XCheckTypedWindowEvent(m_display, w, ClientMessage, &ev)) {
                if (ev.xclient.message_type == type && ev.xclient.format == 32) {
                    for (int i = 0; i < 3; ++i)
                        pData[i] = ev.xclient.data.l[i];
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

double PixelPsnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // A failed Grab is empty and so scores 0, the same as a size mismatch.
    if (a.size() != b.size() || a.empty())
        return 0;
    return MediaFactory::Psnr(reinterpret_cast<const uint8_t*>(a.data()), reinterpret_cast<const uint8_t*>(b.data()),
                              a.size() * 4);
}
