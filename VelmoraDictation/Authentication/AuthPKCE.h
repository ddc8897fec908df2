#pragma once

#include <QString>

namespace vrell {

// The proof key of one browser sign-in attempt (RFC 7636, S256).
class AuthPKCE {
public:
    // A fresh verifier: 32 random bytes as 64 lower-case hexadecimal digits.
    AuthPKCE();
    explicit AuthPKCE(QString verifier)
        : m_verifier(std::move(verifier))
    {
    }

    const QString &verifier() const { return m_verifier; }
    // Base64url of the verifier's SHA-256, unpadded: 43 characters.
    QString challenge() const;

private:
    QString m_verifier;
};

} // namespace vrell
