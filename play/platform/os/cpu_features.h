#pragma once

#include <cstdint>

// The processor's capability word: bits 0..6 always, 0x80 with SSE, 0x100
// with MMX.
uint32_t ProbeCpuCaps();

// AVX2 with the operating system saving its registers: the converters take
// their 16-pixel steps only then.
bool CpuHasAvx2();
