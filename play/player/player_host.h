#pragma once

#include <cstdint>
#include <memory>

#include "port_host.h"

class DataSource;
class PortOutput;

// What a port offers its player beyond what every object of the port gets.
class PlayerHost : public PortHost {
public:
    virtual std::shared_ptr<DataSource> Source() const = 0;
    // The port's output, made when it has none yet; null when it cannot be.
    virtual std::shared_ptr<PortOutput> Output() = 0;
    virtual void SetLastError(int32_t code) = 0;
    // Whether streams open in the real-time stream mode.
    virtual bool StreamOpenMode() const = 0;
    // The play thread reached the end of the file.
    virtual void ReportFileEnd() = 0;
    // The picture size changed.
    virtual void ReportEncodingChange() = 0;

protected:
    ~PlayerHost() = default;
};
