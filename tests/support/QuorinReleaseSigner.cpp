/*
 * Makes a fresh Ed25519 key pair and builds JSON documents around it. `release` embeds the public
 * key under `keyId`, and `trustDocument` wraps that object; `payload` describes a version with its
 * artifacts, and `manifest` signs it under the same `keyId`. A manifest therefore verifies only
 * against a trust document from the same signer object, since each construction draws new keys.
 */
#include "QuorinReleaseSigner.h"

#include "Integrations/QuorinDeskRelease.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <sodium.h>
#include <stdexcept>

namespace vrell::testing {

QuorinReleaseSigner::QuorinReleaseSigner()
{
    // `sodium_init` returns 1 when the library was already initialised, so only a negative value
    // is a failure and several signers can be made in one process.
    if (sodium_init() < 0 || crypto_sign_keypair(m_public, m_secret) != 0)
        throw std::runtime_error("cannot make a signing key");
}

QString QuorinReleaseSigner::publicKeyPem() const
{
    // The 12-byte prefix and the 32-byte key make 44 bytes, which Base64 turns into 60 characters,
    // so the PEM body fits on a single line.
    const QByteArray der = QByteArray::fromHex("302a300506032b6570032100")
        + QByteArray(reinterpret_cast<const char *>(m_public), sizeof m_public);
    return QStringLiteral("-----BEGIN PUBLIC KEY-----\n%1\n-----END PUBLIC KEY-----\n")
        .arg(QString::fromLatin1(der.toBase64()));
}

QJsonObject QuorinReleaseSigner::release() const
{
    return {{QStringLiteral("schemaVersion"), 1},
            {QStringLiteral("origin"), origin},
            {QStringLiteral("manifestUrl"), origin + QStringLiteral("/downloads.signed.json")},
            {QStringLiteral("version"), QStringLiteral("0.1.0")},
            {QStringLiteral("versionPolicy"), QStringLiteral("minimum")},
            {QStringLiteral("trustedKeys"), QJsonObject{{keyId, publicKeyPem()}}},
            {QStringLiteral("publishers"),
             QJsonObject{{QStringLiteral("darwin-arm64"),
                          QJsonObject{{QStringLiteral("kind"), QStringLiteral("apple-team")},
                                      {QStringLiteral("id"), teamId}}}}},
            {QStringLiteral("systems"), QJsonObject{{QStringLiteral("darwin-arm64"), QStringLiteral("14.0")}}}};
}

QByteArray QuorinReleaseSigner::trustDocument(const QJsonValue &release)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("schemaVersion"), 1}, {QStringLiteral("release"), release}})
        .toJson();
}

QJsonObject QuorinReleaseSigner::artifact(const QString &target, const QString &name)
{
    return {{QStringLiteral("target"), target},
            {QStringLiteral("name"), name},
            {QStringLiteral("sha256"), QString(64, QLatin1Char('a'))},
            {QStringLiteral("size"), 123456789},
            {QStringLiteral("url"), origin + QStringLiteral("/downloads/") + name},
            {QStringLiteral("publisher"),
             QJsonObject{{QStringLiteral("kind"), QStringLiteral("apple-team")}, {QStringLiteral("id"), teamId}}}};
}

QJsonObject QuorinReleaseSigner::payload(const QString &version, const QDateTime &now)
{
    // Both times are in milliseconds and count from `issued`, so the payload expires 23 hours
    // after `now`. Moving `now` by more than an hour back or 23 hours ahead leaves that window.
    const qint64 issued = now.toMSecsSinceEpoch() - 3600000;
    return {
        {QStringLiteral("product"), QStringLiteral("quorin-desk")},
        {QStringLiteral("channel"), QStringLiteral("stable")},
        {QStringLiteral("version"), version},
        {QStringLiteral("revision"), QString(40, QLatin1Char('0'))},
        {QStringLiteral("issuedAt"), issued},
        {QStringLiteral("expiresAt"), issued + 86400000},
        {QStringLiteral("artifacts"),
         QJsonArray{
             artifact(QStringLiteral("darwin-arm64"), QStringLiteral("Quorin-Desk-%1-mac-arm64.dmg").arg(version)),
             artifact(QStringLiteral("darwin-arm64"), QStringLiteral("Quorin-Desk-%1-mac-arm64.zip").arg(version))}}};
}

QString QuorinReleaseSigner::sign(const QByteArray &message) const
{
    unsigned char signature[crypto_sign_BYTES];
    // A detached signature is 64 bytes; in URL-safe Base64 without the two padding characters it
    // becomes 86 characters.
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(message.constData()),
                         quint64(message.size()), m_secret);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(signature), sizeof signature)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray QuorinReleaseSigner::manifest(const QJsonObject &payload, const QByteArray &message) const
{
    // Passing other bytes as `message` gives a genuine signature that does not belong to the
    // payload, for testing a mismatch. An empty message cannot be signed this way, as it selects
    // the payload's own form.
    const QByteArray signedBytes = message.isEmpty() ? QuorinDeskRelease::signedMessage(payload) : message;
    return QJsonDocument(QJsonObject{{QStringLiteral("schemaVersion"), 1},
                                     {QStringLiteral("keyId"), keyId},
                                     {QStringLiteral("payload"), payload},
                                     {QStringLiteral("signature"), sign(signedBytes)}})
        .toJson();
}

} // namespace vrell::testing
