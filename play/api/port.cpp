/*
 * Serves a port's objects from its own slots and from the manager it was bound to, and picks the
 * decode key from the host's password or the key record.
 */
#include "port.h"

#include <string.h>

#include <cstring>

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

Port::~Port() { DropPassword(); }

void Port::CopyDecodeKey(BYTE (&key)[kDecodeKeyBytes]) const {
    const std::shared_ptr<DataSource> current = source.Get();
    std::lock_guard<std::mutex> lock(m_passwordLock);
    // An expired source locks to null. Without the test for null below, a closed source and an
    // empty slot would compare equal and the password would be chosen with nothing open.
    const std::shared_ptr<DataSource> given = m_passwordSource.lock();
    std::memcpy(key, given && given == current ? m_password : reinterpret_cast<const BYTE*>(keyRecord.key), sizeof key);
}

void Port::SetPassword(const BYTE (&key)[kDecodeKeyBytes], const std::shared_ptr<DataSource>& forSource) {
    std::lock_guard<std::mutex> lock(m_passwordLock);
    // Wiped first, so that a null source leaves zeros behind and not the previous password.
    explicit_bzero(m_password, sizeof m_password);
    if (forSource)
        std::memcpy(m_password, key, sizeof m_password);
    m_passwordSource = forSource;
}

void Port::DropPassword() {
    std::lock_guard<std::mutex> lock(m_passwordLock);
    explicit_bzero(m_password, sizeof m_password);
    m_passwordSource.reset();
}

void Port::ReportFileEnd() { ::ReportFileEnd(m_number); }

void Port::ReportEncodingChange() { ::ReportEncodingChange(m_number); }
