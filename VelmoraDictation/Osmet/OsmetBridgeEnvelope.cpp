/*
 * Parses a request line and checks its two required strings before the request is passed on,
 * answering every defect with the same error code.
 */
#include "OsmetBridgeEnvelope.h"

#include "BridgeError.h"

#include <QJsonDocument>

namespace vrell {

QJsonObject OsmetBridgeEnvelope::read(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw BridgeError(QStringLiteral("invalid_request"));
    const QJsonObject request = document.object();
    const QJsonValue id = request.value(QStringLiteral("id"));
    const QJsonValue method = request.value(QStringLiteral("method"));
    if (!id.isString() || !method.isString())
        throw BridgeError(QStringLiteral("invalid_request"));
    // The limits count UTF-8 bytes, not characters: 64 "é" make 128 bytes and pass, 65 make 130
    // and fail. An empty method passes here.
    const qsizetype idBytes = id.toString().toUtf8().size();
    if (idBytes < 1 || idBytes > 128 || method.toString().toUtf8().size() > 32)
        throw BridgeError(QStringLiteral("invalid_request"));
    return request;
}

} // namespace vrell
