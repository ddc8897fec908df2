#pragma once

#include "Platform/LoopbackListeners.h"

#include <QString>

namespace vrell {

// Reads the kernel's socket tables (/proc/net/tcp and tcp6), whose rows name
// each listening socket's address, port and owner uid.
class ProcNetLoopbackListeners final : public LoopbackListeners {
public:
    explicit ProcNetLoopbackListeners(QString tablesFolder = QStringLiteral("/proc/net"));

    bool ownedByCurrentUser(quint16 port) const override;

private:
    QString m_tablesFolder;
};

} // namespace vrell
