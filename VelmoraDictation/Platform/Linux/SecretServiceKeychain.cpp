#include "SecretServiceKeychain.h"

#include <QEventLoop>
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

} // namespace

Keychain::ReadResult SecretServiceKeychain::read(const QString &service, const QString &account)
{
    QKeychain::ReadPasswordJob job(service);
    const bool finished = runToEnd(job, account);
    const Status status = statusOf(job, finished);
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
    return statusOf(job, finished);
}

} // namespace vrell
