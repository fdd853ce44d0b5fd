/*
 * Holds the settings and test hooks that the DirectDraw devices have in common, in one
 * process-wide object. Setters and getters copy values in and out under m_mutex, so no caller
 * keeps a reference into the shared state.
 */
#include "direct_draw_system.h"

#include <algorithm>

#include "headless_monitors.h"

std::vector<DWORD> DirectDrawSystem::DefaultFourCCs() { return {FOURCC_YV12}; }

DirectDrawSystem& DirectDrawSystem::Instance() {
    static DirectDrawSystem system;
    return system;
}

DirectDrawSystem::DirectDrawSystem() : m_caps(kAllCaps), m_fxCaps(kAllFxCaps), m_fourccs(DefaultFourCCs()) {}

void DirectDrawSystem::SetCaps(DWORD caps, DWORD fxCaps) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_caps = caps;
    m_fxCaps = fxCaps;
}

DWORD DirectDrawSystem::Caps() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_caps;
}

DWORD DirectDrawSystem::FxCaps() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fxCaps;
}

void DirectDrawSystem::SetFourCCs(const std::vector<DWORD>& fourccs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fourccs = fourccs;
}

bool DirectDrawSystem::Accepts(DWORD fourcc) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::find(m_fourccs.begin(), m_fourccs.end(), fourcc) != m_fourccs.end();
}

void DirectDrawSystem::SetSurfaceGranularity(int granularity) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Zero and negative sizes become 1, so rounding up to a multiple of the result never divides
    // by zero; 16 stays 16.
    m_granularity = std::max(granularity, 1);
}

int DirectDrawSystem::SurfaceGranularity() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_granularity;
}

void DirectDrawSystem::FailStep(DDrawStep step, HRESULT code, int times) { m_failures.Set(step, code, times); }

HRESULT DirectDrawSystem::TakeFailure(DDrawStep step) { return m_failures.Take(step); }

void DirectDrawSystem::LoseSurfaces() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_loses;
}

// m_loses is left as it is: setting it back would make DisplayEpoch fall and perhaps repeat a
// number from before. The live count stays too, as objects may outlive the reset.
void DirectDrawSystem::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_caps = kAllCaps;
    m_fxCaps = kAllFxCaps;
    m_fourccs = DefaultFourCCs();
    m_granularity = 1;
    m_failures.Clear();
}

uint64_t DirectDrawSystem::DisplayEpoch() const {
    // Read before the lock is taken, so nothing of HeadlessMonitors runs under m_mutex.
    uint64_t generation = HeadlessMonitors::Instance().Generation();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both only grow, so their sum changes whenever either does.
    return generation + m_loses;
}
