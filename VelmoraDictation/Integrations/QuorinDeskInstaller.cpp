/*
 * Offers a desktop application's download once a release manifest has been fetched and verified,
 * and opens its URL on request. The constructor settles whether this system can be served at all;
 * check() then starts the coroutine runCheck(), which stores an offer or a message, and open()
 * verifies the stored bytes once more before using the URL. Every cancel() draws a new generation,
 * so a late result of an earlier check is dropped. State changes are announced through changed().
 */
#include "QuorinDeskInstaller.h"

#include "Platform/UrlSchemeHandlers.h"
#include "QuorinDeskReleaseReader.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSysInfo>

namespace vrell {

QUrl QuorinDeskInstallation::settingsURL()
{
    return QUrl(QStringLiteral("quorin-desk://settings"));
}

// Judged by whether something handles the URL scheme, not by looking for files.
bool QuorinDeskInstallation::isInstalled(const UrlSchemeHandlers &handlers)
{
    return handlers.hasHandler(settingsURL().scheme());
}

// Gives three numbers whatever the system reports: "24.04" becomes "24.4.0", "12" becomes
// "12.0.0", and a part that is no number becomes 0. Further parts are dropped.
QString QuorinDeskInstallation::systemVersion()
{
    QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
    QStringList numbers;
    for (qsizetype index = 0; index < 3; ++index) {
        bool ok = false;
        const qint64 part = index < parts.size() ? parts[index].toLongLong(&ok) : 0;
        numbers.append(QString::number(ok ? part : 0));
    }
    return numbers.join(QLatin1Char('.'));
}

bool QuorinDeskInstallation::isPublicBuild()
{
    return !QCoreApplication::arguments().contains(QStringLiteral("--preview"));
}

QuorinDeskInstaller::QuorinDeskInstaller(Options options, QObject *parent)
    : QObject(parent)
    , m_target(std::move(options.target))
    , m_now(std::move(options.now))
    , m_read(options.read ? std::move(options.read) : Read(&QuorinDeskReleaseReader::fetch))
    , m_openURL(std::move(options.openURL))
{
    if (options.publicHost) {
        try {
            m_trust = QuorinDeskRelease::trust(options.trustData);
        } catch (...) {
            // A trust document that cannot be read offers nothing, quietly.
        }
    }
    if (m_trust && m_trust->systems.contains(m_target)) {
        const auto running = QuorinDeskRelease::systemParts(options.systemVersion);
        const auto required = QuorinDeskRelease::systemParts(m_trust->systems.value(m_target));
        // A version equal to the required one is enough; one that cannot be split into parts
        // offers nothing.
        m_available = running && required && !(*running < *required);
    }
}

// A check still running holds only a QPointer to this object and stops once it finds it null.
QuorinDeskInstaller::~QuorinDeskInstaller()
{
    if (m_work)
        m_work->cancel();
}

void QuorinDeskInstaller::cancel()
{
    m_generation = QUuid::createUuid();
    if (m_work)
        std::exchange(m_work, std::nullopt)->cancel();
    m_checking = false;
    m_offer.reset();
    m_checkedData.reset();
    m_message.reset();
    emit changed();
}

// The generation catches a check that was replaced by a newer one; eligibility is asked afresh
// each time, as it can change during the fetch.
bool QuorinDeskInstaller::isStale(const QUuid &generation, const Eligibility &isEligible,
                                  const CancellationToken &token) const
{
    return token.isCancelled() || m_generation != generation || !isEligible();
}

void QuorinDeskInstaller::check(Eligibility isEligible)
{
    // Comes before the conditions, so a refused check also clears an earlier offer and message.
    cancel();
    if (!m_available || !isEligible() || !m_trust)
        return;
    m_checking = true;
    const CancellationToken token;
    // Must be set before runCheck(), which starts at once and may finish, and reset it, before
    // returning here.
    m_work = token;
    emit changed();
    runCheck(QPointer<QuorinDeskInstaller>(this), m_generation, std::move(isEligible), m_read, m_trust->manifestURL,
             token);
}

QCoro::Task<void> QuorinDeskInstaller::runCheck(QPointer<QuorinDeskInstaller> self, QUuid generation,
                                                Eligibility isEligible, Read read, QUrl manifestURL,
                                                CancellationToken token)
{
    QByteArray bytes;
    std::exception_ptr failure;
    try {
        auto reading = read(manifestURL, token);
        bytes = co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    // The object may have been destroyed during the fetch. Up to this point only the coroutine's
    // own parameters are used.
    if (!self)
        co_return;
    if (!self->isStale(generation, isEligible, token)) {
        if (!failure) {
            try {
                const auto offer = QuorinDeskRelease::verify(bytes, *self->m_trust, self->m_target, self->m_now());
                // Asked again because the clock and the eligibility check are supplied from
                // outside and may have changed things meanwhile.
                if (!self->isStale(generation, isEligible, token)) {
                    self->m_offer = offer;
                    self->m_checkedData = offer ? std::optional<QByteArray>(bytes) : std::nullopt;
                    // Verification passed but gave no offer, which is a message and not an error.
                    if (!offer)
                        self->m_message = notAvailableYet;
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure && !self->isStale(generation, isEligible, token)) {
            try {
                // Thrown again only to sort it by type: release errors bring their own text,
                // others get a general one.
                std::rethrow_exception(failure);
            } catch (const QuorinDeskReleaseError &error) {
                self->m_message = error.message();
            } catch (...) {
                self->m_message = checkFailed;
            }
        }
    }
    // A newer check owns these members once the generation has moved on, and clearing them would
    // make it look finished.
    if (self->m_generation == generation) {
        self->m_checking = false;
        self->m_work.reset();
    }
    emit self->changed();
}

void QuorinDeskInstaller::open(const Eligibility &isEligible)
{
    if (!m_available || !isEligible() || !m_trust || !m_offer || !m_checkedData)
        return cancel();
    QString failure;
    try {
        // Verified again at the present time, and the result must equal the offer that was shown;
        // otherwise the user is told to check again.
        const auto verified = QuorinDeskRelease::verify(*m_checkedData, *m_trust, m_target, m_now());
        if (!verified || *verified != *m_offer)
            throw QuorinDeskReleaseError::checkAgain();
    } catch (const QuorinDeskReleaseError &error) {
        failure = error.message();
    } catch (...) {
        failure = QuorinDeskReleaseError::checkAgain().message();
    }
    // Copied first, since cancel() clears the offer.
    const QUrl url = m_offer->url;
    cancel();
    if (!failure.isEmpty()) {
        // Set after cancel(), which would have wiped it.
        m_message = failure;
    } else if (isEligible() && !m_openURL(url)) {
        m_message = openFailed;
    }
    emit changed();
}

} // namespace vrell
