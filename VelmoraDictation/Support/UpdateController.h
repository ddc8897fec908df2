#pragma once

#include "CancellationToken.h"
#include "Clock.h"
#include "Updater.h"

#include <QObject>
#include <QSettings>
#include <functional>
#include <memory>
#include <optional>

namespace vrell {

// Decides when the update feed is fetched and what the user is told:
// automatic checks are spaced six hours after a success and fifteen minutes
// after a failure, a check the user asks for always ends in a notice, and an
// announced version is not announced automatically again for a day. Shows
// nothing itself. Lives on the main thread.
class UpdateController : public QObject {
    Q_OBJECT

public:
    static inline const QString automaticallyChecksKey = QStringLiteral("updates.automaticallyChecks");
    static inline const QString nextCheckKey = QStringLiteral("updates.nextCheck");
    static inline const QString remindedVersionKey = QStringLiteral("updates.remindedVersion");
    static inline const QString remindAfterKey = QStringLiteral("updates.remindAfter");

    static constexpr qint64 retrySeconds = 900;
    static constexpr qint64 spacingSeconds = 21600;
    static constexpr qint64 reminderSeconds = 86400;

    struct Notice {
        enum class Kind { Available, RequiresNewerSystem, UpToDate, Failed };

        Kind kind = Kind::UpToDate;
        // For Available and RequiresNewerSystem.
        std::optional<Updater::Release> release;

        static Notice available(Updater::Release release) { return {Kind::Available, std::move(release)}; }
        static Notice requiresNewerSystem(Updater::Release release)
        {
            return {Kind::RequiresNewerSystem, std::move(release)};
        }
        static Notice upToDate() { return {Kind::UpToDate, std::nullopt}; }
        static Notice failed() { return {Kind::Failed, std::nullopt}; }

        friend bool operator==(const Notice &, const Notice &) = default;
    };

    using Fetch = std::function<QCoro::Task<Updater::Release>()>;

    // `defaults` and `clock` must outlive the controller.
    UpdateController(QSettings &defaults, QString currentVersion, Updater::SystemVersion systemVersion,
                     const Clock &clock, Fetch fetch, QObject *parent = nullptr);

    // $VELMORA_DICTATION_DEFAULTS_SUITE when set and it opens, else the
    // device-wide domain. Throws FileError when neither opens.
    static std::unique_ptr<QSettings> resolveDefaults();
    // The product site's feed, as the running application fetches it.
    static Fetch feedFetch();

    // Never throws. A cancelled `token` drops the result of the fetch.
    QCoro::Task<void> check(bool manually, CancellationToken token = {});
    // Clears the pending notice; an Available one starts its reminder pause.
    std::optional<Notice> takePendingNotice();

    bool isChecking() const { return m_isChecking; }
    const std::optional<Updater::Release> &availableRelease() const { return m_availableRelease; }
    const std::optional<Notice> &pendingNotice() const { return m_pendingNotice; }
    bool automaticallyChecks() const { return m_automaticallyChecks; }
    void setAutomaticallyChecks(bool enabled);

signals:
    void isCheckingChanged();
    void availableReleaseChanged();
    void pendingNoticeChanged();
    void automaticallyChecksChanged();

private:
    bool automaticCheckIsDue() const;
    bool shouldRemind(const Updater::Release &release) const;
    void applyRelease(const Updater::Release &release);
    void setChecking(bool checking);
    void setAvailableRelease(const std::optional<Updater::Release> &release);
    void setPendingNotice(const std::optional<Notice> &notice);
    std::optional<QDateTime> storedDate(const QString &key) const;
    void store(const QString &key, const QVariant &value);
    QDateTime secondsFromNow(qint64 seconds) const;

    QSettings &m_defaults;
    QString m_currentVersion;
    Updater::SystemVersion m_systemVersion;
    const Clock &m_clock;
    Fetch m_fetch;
    bool m_isChecking = false;
    std::optional<Updater::Release> m_availableRelease;
    std::optional<Notice> m_pendingNotice;
    bool m_automaticallyChecks = true;
    bool m_manualResultRequested = false;
    bool m_pendingIsManual = false;
};

} // namespace vrell
