#pragma once

#include <atomic>

#include "direct_draw.h"

// Reference counting of the DirectDraw objects: made with one reference,
// deleted by the Release that drops the last one, and counted as live in
// between.
class DirectDrawObject {
public:
    DirectDrawObject(const DirectDrawObject&) = delete;
    DirectDrawObject& operator=(const DirectDrawObject&) = delete;

    ULONG AddRef();
    ULONG Release();

protected:
    DirectDrawObject();
    virtual ~DirectDrawObject();

private:
    std::atomic<ULONG> m_refs{1};
};
