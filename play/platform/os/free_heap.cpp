/*
 * Counts each request, then has malloc_trim return free pages, keeping no padding.
 */
#include "free_heap.h"

#include <malloc.h>

#include <atomic>

namespace {
std::atomic<size_t> g_releases{0};
}

void ReleaseFreeHeap() {
    ++g_releases;
    malloc_trim(0);
}

size_t FreeHeapReleasesForTest() { return g_releases.load(); }
