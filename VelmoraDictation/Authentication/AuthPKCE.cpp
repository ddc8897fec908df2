/*
 * Creates the secret verifier of a sign-in and derives the challenge sent ahead of it; the
 * verifier itself is needed again for the exchange.
 */
#include "AuthPKCE.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <array>

namespace vrell {

AuthPKCE::AuthPKCE()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), sizeof words);
    m_verifier = QString::fromLatin1(bytes.toHex());
}

QString AuthPKCE::challenge() const
{
    // The hash covers the hexadecimal text, not the 32 raw bytes, because the text is what the
    // exchange sends.
    const QByteArray digest = QCryptographicHash::hash(m_verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace vrell
