#pragma once

#include <cstdint>
#include <vector>

// A decoded 4:2:0 picture (contiguous planes, chroma (w/2) x (h/2)) as the
// 0x00RRGGBB pixels the library's own colour arithmetic makes of it, rows
// from the top: what a window shows of the picture drawn at its size.
std::vector<uint32_t> XrgbReference(const uint8_t* pY, const uint8_t* pU, const uint8_t* pV, int w, int h);
