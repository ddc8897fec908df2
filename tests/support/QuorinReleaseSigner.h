#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace vrell::testing {

// A release-signing key made for one test, and the documents a publisher
// would sign with it: a release trust document pinning it and signed
// download manifests of the origin "https://downloads.quorin.example".
class QuorinReleaseSigner {
public:
    QuorinReleaseSigner();

    static inline const QString origin = QStringLiteral("https://downloads.quorin.example");
    static inline const QString keyId = QStringLiteral("quorin-release-2026-10");
    static inline const QString teamId = QStringLiteral("AB12CD34EF");

    // The public key as a PEM block of an Ed25519 SubjectPublicKeyInfo.
    QString publicKeyPem() const;

    // The release object of a trust document: version 0.1.0, this key, and
    // "darwin-arm64" on 14.0; change members before wrapping it.
    QJsonObject release() const;
    static QByteArray trustDocument(const QJsonValue &release);

    // A payload of `version` for "darwin-arm64" (disk image and zip), valid
    // from an hour before `now` for a day.
    static QJsonObject payload(const QString &version, const QDateTime &now);
    static QJsonObject artifact(const QString &target, const QString &name);
    // The manifest around `payload`, signed over `message` (the payload's
    // signed form unless given).
    QByteArray manifest(const QJsonObject &payload, const QByteArray &message = {}) const;
    QString sign(const QByteArray &message) const;

private:
    unsigned char m_public[32];
    unsigned char m_secret[64];
};

} // namespace vrell::testing
