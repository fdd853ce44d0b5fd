/*
 * libqlplayer host additions for Linux: headless windows and monitors.
 *
 * A host without a window system (a service, a test) creates headless windows
 * here and passes their handles wherever an export takes a window: QL_PLAY_Play,
 * QL_PLAY_SetFileEndMsg, QL_PLAY_SetEncChangeMsg and the display regions. The
 * library draws into a headless window's pixel buffer and posts its messages to
 * the window's queue; the host reads the pixels and takes the messages.
 *
 * Pixels are 32-bit 0x00RRGGBB, rows top-down, a row of the client area after
 * the other (stride = width * 4 bytes). A new window is black.
 *
 * Geometry: a window has an outer top-left position on the virtual screen
 * (default 0, 0). A framed window has a border of QLW_FRAME_BORDER pixels on
 * each side and a caption of QLW_FRAME_CAPTION pixels above its client area;
 * a window without frame is its client area. A minimized window keeps its
 * client size and pixel buffer, but reports an empty client rectangle and a
 * window rectangle far off screen (every edge negative), as the renderers
 * expect of a minimized window.
 *
 * Messages are posted, never sent: the library never waits for the host. A
 * window's queue holds at most QLW_MESSAGE_LIMIT messages; a post to a full
 * queue fails and is dropped.
 *
 * Every function is thread-safe. A handle stays valid until QLW_DestroyWindow;
 * handles are never reused within a process.
 *
 * A host on the X display passes X window ids instead (a handle that is no
 * headless window is taken as one): the library draws into the window while
 * it is viewable, and posts its messages as ClientMessage events of type
 * _QLPLAYER_MSG (format 32: data.l[0] the message, [1] wParam, [2] lParam)
 * to the client that made the window.
 */
#ifndef QLPLAYER_HOST_H
#define QLPLAYER_HOST_H

#include "qlplayer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QLW_FRAME_BORDER 4
#define QLW_FRAME_CAPTION 20
#define QLW_MESSAGE_LIMIT 10000

/* A new headless window with a client area of nWidth x nHeight pixels (0 is
 * allowed, at most 16384 each); bFrame gives it a border and caption. Null on
 * a negative or too large size, or when memory runs out. */
QL_API QL_HWND QL_CALL QLW_CreateWindow(QL_LONG nWidth, QL_LONG nHeight, QL_BOOL bFrame, QL_BOOL bMinimized);

/* Destroys the window: later posts to it fail, and a QLW_WaitMessage waiting
 * on it returns 0. 0 for a handle that is no headless window. */
QL_API QL_BOOL QL_CALL QLW_DestroyWindow(QL_HWND hWnd);

/* Moves the window's outer top-left corner to (x, y) on the virtual screen. */
QL_API QL_BOOL QL_CALL QLW_SetWindowPos(QL_HWND hWnd, QL_LONG x, QL_LONG y);

/* Gives the client area a new size; the pixels of the overlap are kept and
 * the rest is black. */
QL_API QL_BOOL QL_CALL QLW_SetClientSize(QL_HWND hWnd, QL_LONG nWidth, QL_LONG nHeight);

/* Minimizes (bMinimized 1) or restores (0) the window. */
QL_API QL_BOOL QL_CALL QLW_SetMinimized(QL_HWND hWnd, QL_BOOL bMinimized);

/* Fills the whole client area with one colour (0x00RRGGBB). */
QL_API QL_BOOL QL_CALL QLW_FillWindow(QL_HWND hWnd, QL_DWORD nColor);

/* Copies the client area's pixels into pDst (stride = width * 4). *pWidth and
 * *pHeight (either may be null) receive the client size whenever hWnd is a
 * headless window; the result is 1 only when the pixels were copied, that is
 * when pDst holds at least width * height * 4 bytes (nDstSize). */
QL_API QL_BOOL QL_CALL QLW_ReadPixels(QL_HWND hWnd, uint32_t* pDst, QL_DWORD nDstSize, QL_LONG* pWidth,
                                      QL_LONG* pHeight);

/* Takes the oldest message posted to the window: 1 when one was taken (its
 * number, wParam and lParam stored where the pointers, any of them null, say),
 * 0 when the queue is empty or hWnd is no headless window. */
QL_API QL_BOOL QL_CALL QLW_TakeMessage(QL_HWND hWnd, QL_UINT* pMsg, uintptr_t* pWParam, intptr_t* pLParam);

/* As QLW_TakeMessage, but waits up to nTimeoutMs milliseconds for a message. */
QL_API QL_BOOL QL_CALL QLW_WaitMessage(QL_HWND hWnd, QL_DWORD nTimeoutMs, QL_UINT* pMsg, uintptr_t* pWParam,
                                       intptr_t* pLParam);

/* Monitors of the virtual screen: nCount rectangles (at most 16), the first
 * being the primary monitor, whose top-left corner must be (0, 0). By default
 * they are the X display's monitors (XRandR, the primary's top-left corner
 * taken as (0, 0)) when DISPLAY names a reachable display, else one
 * 1920 x 1080 primary. A change is a change of the display: the
 * renderers' surfaces are lost and made anew, on the new monitor of each
 * window. The list of display devices is taken once, before the first display
 * is opened; set the monitors before that. 0 for an invalid list, which
 * changes nothing. */
QL_API QL_BOOL QL_CALL QLW_SetMonitors(const QL_RECT* pRects, QL_LONG nCount);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QLPLAYER_HOST_H */
