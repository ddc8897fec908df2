#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vrell {

// What one agent's configuration file holds of the maker's connection, and
// the exact bytes the file must hold after adding or taking out the entry.
struct AgentConfig {
    QString path;
    // A connection of the maker's is in the file.
    bool exists = false;
    // That connection is one the installer may leave as it is.
    bool matches = false;
    // Fingerprint of the present connection; empty when there is none.
    QString hash;
    // Fingerprint of the entry this version writes.
    QString desiredHash;
    // The file as read; nothing when it does not exist.
    std::optional<QByteArray> sourceData;
    QByteArray installedData;
    QByteArray removedData;
};

} // namespace vrell
