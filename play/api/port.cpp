#include "port.h"

#include "callback_set.h"
#include "port_manager.h"
#include "port_output.h"
#include "port_reports.h"

std::shared_ptr<PortCallbacks> Port::Callbacks() const { return callbacks.Get(); }

bool Port::DrawHookWanted() const { return m_manager->bDrawHook.load() != 0; }

std::shared_ptr<PortOutput> Port::Output() {
    if (auto out = output.Get())
        return out;
    return output.SetIfEmpty(std::make_shared<PortOutput>(m_number, *this));
}

void Port::ReportFileEnd() { ::ReportFileEnd(m_number); }

void Port::ReportEncodingChange() { ::ReportEncodingChange(m_number); }
