/*
 * Maps the credential store onto one keychain item and one settings flag, both named after the API
 * host, so sessions for different hosts don't mix. Keychain statuses become either a plain result
 * or one fixed AuthFailure, which callers must expect from read, save and clear.
 */
#include "AuthKeychain.h"

#include "AuthFailure.h"
#include "BuildSettings.h"
#include "Support/DefaultsDomains.h"

namespace vrell {
namespace {

AuthFailure keychainFailure()
{
    return AuthFailure(AuthTexts::keychainFailed());
}

} // namespace

AuthKeychain::AuthKeychain(Keychain &keychain, QSettings &defaults, QString apiHost)
    : m_keychain(keychain)
    , m_defaults(defaults)
    , m_apiHost(std::move(apiHost))
    , m_service(defaultService())
{
}

QString AuthKeychain::defaultService()
{
    return QString::fromUtf8(BuildSettings::productIdentifier) + QStringLiteral(".authentication");
}

QString AuthKeychain::account() const
{
    return QStringLiteral("velmora-session:") + m_apiHost;
}

QString AuthKeychain::signedOutKey() const
{
    return QStringLiteral("auth.signedOut.") + m_apiHost;
}

bool AuthKeychain::isExplicitlySignedOut() const
{
    return m_defaults.value(signedOutKey(), false).toBool();
}

void AuthKeychain::setExplicitlySignedOut(bool signedOut)
{
    m_defaults.setValue(signedOutKey(), signedOut);
    // Goes through DefaultsDomains right after the change instead of leaving the flag to a later
    // write of the settings object.
    DefaultsDomains::save(m_defaults);
}

std::optional<QString> AuthKeychain::read()
{
    const Keychain::ReadResult result = m_keychain.read(m_service, account());
    // A missing item is a normal signed-out state, not an error.
    if (result.status == Keychain::Status::NotFound)
        return std::nullopt;
    if (result.status != Keychain::Status::Success)
        throw keychainFailure();
    const QString token = QString::fromUtf8(result.secret);
    // fromUtf8 replaces malformed bytes, so encoding the text again gives different bytes; a
    // stored 0xFF, for example, comes back as EF BF BD and the item counts as unusable.
    const bool isUtf8 = token.toUtf8() == result.secret;
    if (isUtf8 && !token.isEmpty())
        return token;
    // An unusable item is removed so the next read is clean.
    if (m_keychain.remove(m_service, account()) == Keychain::Status::Failed)
        throw keychainFailure();
    return std::nullopt;
}

void AuthKeychain::save(const QString &token)
{
    if (m_keychain.write(m_service, account(), token.toUtf8()) != Keychain::Status::Success)
        throw keychainFailure();
}

void AuthKeychain::clear()
{
    // Only Failed throws: a NotFound status means there is nothing left to clear.
    if (m_keychain.remove(m_service, account()) == Keychain::Status::Failed)
        throw keychainFailure();
}

} // namespace vrell
