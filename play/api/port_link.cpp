/*
 * Forwards each request of a port's objects to the manager's entry for that port; Bind must come
 * first, as the manager pointer is null until then.
 */
#include "port_link.h"

#include "callback_set.h"
#include "port_manager.h"
#include "port_output.h"
#include "port_reports.h"

std::shared_ptr<PortCallbacks> PortLink::Callbacks() const { return m_manager->pCallBackSet[m_port].Get(); }

bool PortLink::DrawHookWanted() const { return m_manager->bDrawHook.load() != 0; }

int PortLink::Fluency() const { return m_manager->nFluency[m_port].load(); }

// Points into the live record, not at a copy: the caller sees later changes to the key, and the
// pointer is good only as long as the manager.
const BYTE* PortLink::DecodeKey() const { return reinterpret_cast<const BYTE*>(m_manager->keyRecord[m_port].key); }

std::shared_ptr<DataSource> PortLink::Source() const { return m_manager->pDataSource[m_port].Get(); }

std::shared_ptr<PortOutput> PortLink::Output() {
    // An existing output is returned without building another one.
    if (auto out = m_manager->pPortOutput[m_port].Get())
        return out;
    return m_manager->pPortOutput[m_port].SetIfEmpty(std::make_shared<PortOutput>(m_port, *this));
}

void PortLink::SetLastError(int32_t code) { m_manager->SetLastError(m_port, code); }

bool PortLink::StreamOpenMode() const { return m_manager->nStreamOpenMode[m_port].load() != 0; }

void PortLink::ReportFileEnd() { ::ReportFileEnd(m_port); }

void PortLink::ReportEncodingChange() { ::ReportEncodingChange(m_port); }
