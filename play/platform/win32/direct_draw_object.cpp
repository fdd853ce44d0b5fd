/*
 * Reports each object's making and end to DirectDrawSystem, and lets the Release that reaches zero
 * delete the object.
 */
#include "direct_draw_object.h"

#include "direct_draw_system.h"

DirectDrawObject::DirectDrawObject() { DirectDrawSystem::Instance().ObjectMade(); }

DirectDrawObject::~DirectDrawObject() { DirectDrawSystem::Instance().ObjectGone(); }

ULONG DirectDrawObject::AddRef() { return ++m_refs; }

ULONG DirectDrawObject::Release() {
    // Kept in a local, because m_refs is gone after the delete.
    ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}
