/*
 * Runs one update check at a time and turns its outcome into at most one pending notice, which a
 * caller collects with takePendingNotice(). check() stores the next due date, awaits the fetch and
 * hands a release to applyRelease(), which compares versions and picks the notice. The due date
 * and the reminder pause live in the settings and so outlast the process, while the flags for a
 * manual request live in memory. State changes are signalled only when a value really differs.
 */
#include "UpdateController.h"

#include "DefaultsDomains.h"

#include <QPointer>

namespace vrell {

UpdateController::UpdateController(QSettings &defaults, QString currentVersion, Updater::SystemVersion systemVersion,
                                   const Clock &clock, Fetch fetch, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_currentVersion(std::move(currentVersion))
    , m_systemVersion(systemVersion)
    , m_clock(clock)
    , m_fetch(std::move(fetch))
{
    // Only a stored bool counts: a missing key, or text such as "false", leaves automatic checks
    // on.
    const QVariant stored = m_defaults.value(automaticallyChecksKey);
    m_automaticallyChecks = stored.metaType().id() == QMetaType::Bool ? stored.toBool() : true;
}

std::unique_ptr<QSettings> UpdateController::resolveDefaults()
{
    return DefaultsDomains::openShared();
}

UpdateController::Fetch UpdateController::feedFetch()
{
    return [] { return Updater::fetchLatestRelease(); };
}

QCoro::Task<void> UpdateController::check(bool manually, CancellationToken token)
{
    // A second call starts no second fetch. A manual one marks the running check instead, so that
    // an automatic check already under way still ends in an answer for the user.
    if (m_isChecking) {
        if (manually)
            m_manualResultRequested = true;
        co_return;
    }
    if (!manually && (!m_automaticallyChecks || !automaticCheckIsDue()))
        co_return;

    setChecking(true);
    m_manualResultRequested = manually;
    // Stored before the fetch, so that a failure, a cancellation or an exit midway still holds the
    // next automatic check back by 900 s; applyRelease() overwrites it with 21600 s.
    store(nextCheckKey, secondsFromNow(retrySeconds));

    // The controller may be destroyed while the fetch is suspended, so no member may be touched
    // after the co_await until this pointer has been tested.
    const QPointer<UpdateController> alive(this);
    std::optional<Updater::Release> release;
    try {
        release = co_await m_fetch();
    } catch (...) {
    }
    if (!alive)
        co_return;
    if (!token.isCancelled()) {
        if (release) {
            applyRelease(*release);
        } else if (m_manualResultRequested) {
            // Set before the notice, because a slot on its signal may call takePendingNotice(),
            // which clears this flag; set afterwards, it would stay true with no notice pending.
            m_pendingIsManual = true;
            setPendingNotice(Notice::failed());
        }
    }
    // Cleared before setChecking(false), whose signal may lead a slot to start a new manual check;
    // clearing it later would wipe that request.
    m_manualResultRequested = false;
    setChecking(false);
}

void UpdateController::applyRelease(const Updater::Release &release)
{
    store(nextCheckKey, secondsFromNow(spacingSeconds));
    const bool newer = Updater::semverLess(m_currentVersion, release.version);
    const bool compatible = Updater::isCompatible(release, m_systemVersion);
    setAvailableRelease(newer && compatible ? std::optional(release) : std::nullopt);

    // A manual notice not yet taken is replaced by a fresh one even when the new result came from
    // an automatic check, so the user's question is not silently dropped.
    if (m_manualResultRequested || m_pendingIsManual) {
        m_pendingIsManual = true;
        // Tested first: a feed release of 1.9.0 against a running 1.10.0 reports up to date, even
        // if its minimum system is out of reach.
        if (!newer)
            setPendingNotice(Notice::upToDate());
        else
            setPendingNotice(compatible ? Notice::available(release) : Notice::requiresNewerSystem(release));
    } else if (m_automaticallyChecks) {
        if (newer && compatible && shouldRemind(release)) {
            m_pendingIsManual = false;
            setPendingNotice(Notice::available(release));
        } else {
            setPendingNotice(std::nullopt);
        }
    }
}

std::optional<UpdateController::Notice> UpdateController::takePendingNotice()
{
    const std::optional<Notice> notice = m_pendingNotice;
    setPendingNotice(std::nullopt);
    m_pendingIsManual = false;
    // Only an Available notice starts the pause, and it starts when the notice is taken, not when
    // it was created.
    if (notice && notice->kind == Notice::Kind::Available) {
        store(remindedVersionKey, notice->release->version);
        store(remindAfterKey, secondsFromNow(reminderSeconds));
    }
    return notice;
}

void UpdateController::setAutomaticallyChecks(bool enabled)
{
    store(automaticallyChecksKey, enabled);
    // Switching off withdraws an automatic notice but keeps one the user asked for.
    if (!enabled && !m_pendingIsManual)
        setPendingNotice(std::nullopt);
    if (m_automaticallyChecks == enabled)
        return;
    m_automaticallyChecks = enabled;
    emit automaticallyChecksChanged();
}

bool UpdateController::automaticCheckIsDue() const
{
    // With a stored date of 12:00, a check is due from 12:00 on, and also before 06:00, as after
    // the clock was set back.
    const auto next = storedDate(nextCheckKey);
    const QDateTime now = m_clock.now();
    // A date further ahead than the spacing cannot be ours: ignore it.
    return !next || *next <= now || *next > now.addSecs(spacingSeconds);
}

bool UpdateController::shouldRemind(const Updater::Release &release) const
{
    // A version other than the last one announced is told at once, whatever pause is running.
    const QVariant reminded = m_defaults.value(remindedVersionKey);
    if (reminded.metaType().id() != QMetaType::QString || reminded.toString() != release.version)
        return true;
    const auto after = storedDate(remindAfterKey);
    const QDateTime now = m_clock.now();
    return !after || now >= *after || *after > now.addSecs(reminderSeconds);
}

void UpdateController::setChecking(bool checking)
{
    if (m_isChecking == checking)
        return;
    m_isChecking = checking;
    emit isCheckingChanged();
}

void UpdateController::setAvailableRelease(const std::optional<Updater::Release> &release)
{
    if (m_availableRelease == release)
        return;
    m_availableRelease = release;
    emit availableReleaseChanged();
}

void UpdateController::setPendingNotice(const std::optional<Notice> &notice)
{
    if (m_pendingNotice == notice)
        return;
    m_pendingNotice = notice;
    emit pendingNoticeChanged();
}

std::optional<QDateTime> UpdateController::storedDate(const QString &key) const
{
    // A value of another type, such as a date kept as text, counts as absent, which makes a check
    // due and a reminder allowed.
    const QVariant value = m_defaults.value(key);
    if (value.metaType().id() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    return value.toDateTime();
}

void UpdateController::store(const QString &key, const QVariant &value)
{
    m_defaults.setValue(key, value);
    DefaultsDomains::save(m_defaults);
}

QDateTime UpdateController::secondsFromNow(qint64 seconds) const
{
    return m_clock.now().addSecs(seconds);
}

} // namespace vrell
