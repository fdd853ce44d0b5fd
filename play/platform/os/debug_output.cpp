/*
 * Sends a text to standard error, if enabled, then to the hook, whose pointer and user data change
 * together under one lock.
 */
#include "debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
std::mutex& HookLock() {
    static std::mutex lock;
    return lock;
}
DebugCaptureHook g_hook = nullptr;
void* g_hookUser = nullptr;
}  // namespace

void OutputDebugText(const char* text) {
    if (!text)
        return;
    static const bool toStderr = [] {
        const char* v = std::getenv("QLPLAYER_DEBUG");
        return v && std::strcmp(v, "1") == 0;
    }();
    if (toStderr)
        std::fprintf(stderr, "qlplayer: %s\n", text);
    // The hook runs under this non-recursive lock, so calling either function of this file from
    // inside it would deadlock.
    std::lock_guard<std::mutex> lock(HookLock());
    if (g_hook)
        g_hook(text, g_hookUser);
}

void SetDebugCaptureHook(DebugCaptureHook hook, void* user) {
    std::lock_guard<std::mutex> lock(HookLock());
    g_hook = hook;
    g_hookUser = user;
}
