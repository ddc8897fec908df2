#pragma once

#include <QString>
#include <optional>

namespace vrell {

// Where the session token and the explicit signed-out flag are kept.
// read, save and clear throw AuthFailure.
class AuthCredentialStore {
public:
    virtual ~AuthCredentialStore() = default;

    virtual bool isExplicitlySignedOut() const = 0;
    virtual void setExplicitlySignedOut(bool signedOut) = 0;
    virtual std::optional<QString> read() = 0;
    virtual void save(const QString &token) = 0;
    virtual void clear() = 0;
};

} // namespace vrell
