#pragma once

#include <cstdint>

// The processor's capability word: bits 0..6 always, 0x80 with SSE, 0x100
// with MMX.
uint32_t ProbeCpuCaps();
