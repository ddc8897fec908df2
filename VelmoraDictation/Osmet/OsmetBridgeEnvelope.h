#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace vrell {

// The envelope every bridge request line must have: one JSON object with a
// string "id" of 1 to 128 UTF-8 bytes and a string "method" of at most 32.
class OsmetBridgeEnvelope {
public:
    // The request; throws BridgeError "invalid_request" for anything else.
    static QJsonObject read(const QByteArray &line);
};

} // namespace vrell
