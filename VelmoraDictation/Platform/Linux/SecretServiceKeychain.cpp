#include "SecretServiceKeychain.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <optional>
#include <qt6keychain/keychain.h>

namespace vrell {
namespace {

// Runs a job to its end. The jobs answer asynchronously over D-Bus; user
// input waits meanwhile so no new account action starts in between. Gives
// false when the wait was cut short (the application is quitting), so an
// unanswered job never passes for a successful one.
bool runToEnd(QKeychain::Job &job, const QString &account)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(account);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

Keychain::Status statusOf(const QKeychain::Job &job, bool finished)
{
    if (!finished)
        return Keychain::Status::Failed;
    switch (job.error()) {
    case QKeychain::NoError:
        return Keychain::Status::Success;
    case QKeychain::EntryNotFound:
        return Keychain::Status::NotFound;
    default:
        return Keychain::Status::Failed;
    }
}

// The items the Secret Service holds under the attributes qtkeychain gives
// them, counted whether their collection is locked or not.
struct StoredItems {
    qsizetype unlocked = 0;
    qsizetype locked = 0;
};

// qtkeychain reports an item in a locked collection (the unlock prompt
// dismissed or impossible) as missing, and its removal as done. Asking the
// service directly tells "nothing there" from "there but out of reach".
std::optional<StoredItems> storedItems(const QString &service, const QString &account)
{
    using Attributes = QMap<QString, QString>;
    qDBusRegisterMetaType<Attributes>();
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    search << QVariant::fromValue(Attributes{{QStringLiteral("user"), account}, {QStringLiteral("server"), service}});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(search);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    const auto count = [&](int index) {
        return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(index)).size();
    };
    return StoredItems{count(0), count(1)};
}

} // namespace

Keychain::ReadResult SecretServiceKeychain::read(const QString &service, const QString &account)
{
    QKeychain::ReadPasswordJob job(service);
    const bool finished = runToEnd(job, account);
    const Status status = statusOf(job, finished);
    if (status == Status::NotFound) {
        const auto items = storedItems(service, account);
        if (!items || items->locked > 0)
            return {Status::Failed, {}};
    }
    return {status, status == Status::Success ? job.binaryData() : QByteArray()};
}

Keychain::Status SecretServiceKeychain::write(const QString &service, const QString &account, const QByteArray &secret)
{
    QKeychain::WritePasswordJob job(service);
    job.setBinaryData(secret);
    const bool finished = runToEnd(job, account);
    const Status status = statusOf(job, finished);
    return status == Status::Success ? Status::Success : Status::Failed;
}

Keychain::Status SecretServiceKeychain::remove(const QString &service, const QString &account)
{
    QKeychain::DeletePasswordJob job(service);
    const bool finished = runToEnd(job, account);
    const Status status = statusOf(job, finished);
    if (status == Status::Failed)
        return status;
    // A removal counts only when nothing of that name is left behind.
    const auto items = storedItems(service, account);
    if (!items || items->unlocked + items->locked > 0)
        return Status::Failed;
    return status;
}

} // namespace vrell
