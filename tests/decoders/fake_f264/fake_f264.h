#pragma once

// A stand-in for libf264.so that records what the library gives it and hands
// out pictures of a chosen size, stride and content.
#include <cstdint>

struct FakeF264State {
    // Calls seen.
    int initCalls;
    int openCalls;
    int closeCalls;
    int releaseCalls;
    int frameCalls;
    // The last frame given: its address, length, mode and first bytes.
    const uint8_t* lastData;
    int lastLen;
    int lastMode;
    uint8_t lastBytes[64];
    // What F264DecFrame reports.
    int frameResult;
    int picWidth;
    int picHeight;
    int strideY;   // 0: picWidth + 16
    int strideUV;  // 0: picWidth / 2 + 8
    // 1 open, 2 frame, 3 close, 4 release: that entry throws.
    int throwIn;
    int openReturnsNull;
    // F264DecFlush: pictures it still hands out, and the calls that gave a
    // picture record and that dropped (none).
    int heldPictures;
    int drainCalls;
    int dropCalls;
};

// Sample values of the fake's planes; stride padding holds 0xEE.
inline uint8_t FakeY(int x, int y) { return static_cast<uint8_t>(20 + (x * 7 + y * 3) % 180); }
inline uint8_t FakeU(int x, int y) { return static_cast<uint8_t>(1 + (x + y * 5) % 9); }
inline uint8_t FakeV(int x, int y) { return static_cast<uint8_t>(240 + (x * 3 + y) % 10); }

extern "C" FakeF264State* FakeF264_State();
using FakeF264StateFn = FakeF264State* (*)();
