#pragma once

// The library's diagnostics: plain UTF-8 texts, written to standard error when
// QLPLAYER_DEBUG=1, and handed to a capture hook that tests install.
using DebugCaptureHook = void (*)(const char* text, void* user);

void OutputDebugText(const char* text);
void SetDebugCaptureHook(DebugCaptureHook hook, void* user);
