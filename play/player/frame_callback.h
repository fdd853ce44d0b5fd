#pragma once

#include "qlplayer.h"

// The frame callback shared by the clock, the engine and the player; its
// result is not used. nUser is the port.
//   nType 1, a picture: pBuf a planar 4:2:0 picture of nLen bytes (nLen 0
//     and pBuf null: a frame that yielded no picture); a width, b height,
//     c 1 when the same picture is presented again, else 0.
//   nType 2, sound: pBuf a PCM block of nLen bytes (at most 16,384);
//     a bits per sample, b sample rate in Hz, c channel count.
typedef int(QL_CALL* FrameCallBack)(int nUser, BYTE* pBuf, int nLen, int nType, int a, int b, int c);

constexpr int kFrameTypePicture = 1;
constexpr int kFrameTypeSound = 2;
