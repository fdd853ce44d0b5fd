#pragma once

#include <cstddef>
#include <cstdint>

// One input of the video-probe harness: byte 0 picks the probe (low two bits:
// the size search, the H.264 parameter-set probe, the MPEG-4 layer probe,
// the bit reader's Exp-Golomb codes with emulation prevention) and the rest
// is the bytes, an exact-size heap copy. A size out of range, a size written
// by a probe that failed, or a reader that runs on after its end aborts.
void RunVideoProbesHarness(const uint8_t* data, size_t size);
