#pragma once

#include <QString>
#include <QUrl>

namespace vrell {

// Where the compute application's shared speech listens and how to sign in
// to it, read from the connection file the user exported from quorinDesk and
// the discovery file it names. Both must be private files of this user.
struct QuorinComputeConnection {
    QString clientId;
    QString token;
    // Always "http://127.0.0.1:<port>", nothing after the port.
    QUrl baseURL;

    // Reads both files afresh. Throws QuorinComputeConnectionError.
    static QuorinComputeConnection read(const QString &path);

    // SHA-256 (lower-case hex) over "<UTF-8 length of clientId>:<clientId><token>":
    // tells whether the files still describe the same connection, without
    // keeping the token.
    QString identity() const;

    static constexpr qint64 maxFileBytes = 16384;
};

} // namespace vrell
