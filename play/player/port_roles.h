#pragma once

// Ports 99 and 100 are the sound ports: their sound plays from the start,
// before any picture, and in a paced stream a sound queue that keeps lagging
// is emptied rather than let grow.
constexpr int kSoundPort = 99;
// The talk port also takes raw sound from the host: each pushed block is
// framed as FD audio, so its stream is FD from the first byte.
constexpr int kTalkPort = 100;

constexpr bool IsSoundPort(int nPort) { return nPort == kSoundPort || nPort == kTalkPort; }
