#pragma once

#include "CancellationToken.h"
#include "QuorinDeskRelease.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <qcoro/qcorotask.h>

namespace vrell {

class UrlSchemeHandlers;

// Where quorinDesk is reached once installed, and what this system is.
namespace QuorinDeskInstallation {
// "quorin-desk://settings", which quorinDesk registers for its settings.
QUrl settingsURL();
// Some application opens the settings link: quorinDesk is installed.
bool isInstalled(const UrlSchemeHandlers &handlers);
// The running system's version as major.minor.patch (a missing part is 0).
QString systemVersion();
// Not a preview run: no command-line argument "--preview".
bool isPublicBuild();
} // namespace QuorinDeskInstallation

// The model of the block that offers quorinDesk's public installer: checks
// the signed download manifest on request, shows the verified offer, and on
// "Open download" verifies the same bytes again (so an offer that expired
// meanwhile is refused) before the browser opens the download. It never
// downloads or installs anything itself. Lives on the main thread.
class QuorinDeskInstaller : public QObject {
    Q_OBJECT
public:
    using Read = std::function<QCoro::Task<QByteArray>(QUrl, CancellationToken)>;
    using Eligibility = std::function<bool()>;

    struct Options {
        QByteArray trustData = QuorinDeskBundledRelease::data();
        bool publicHost = QuorinDeskInstallation::isPublicBuild();
        // The release target of this system. quorinDesk is published for
        // macOS and Windows only, so on Linux there is none and nothing, no
        // other system's installer above all, is offered.
        QString target;
        QString systemVersion = QuorinDeskInstallation::systemVersion();
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        Read read;
        std::function<bool(const QUrl &)> openURL;
    };

    static inline const QString notAvailableYet = QStringLiteral(
        "A quorinDesk installer for this Mac is not available yet.");
    static inline const QString checkFailed = QStringLiteral(
        "The quorinDesk download check could not finish. Try again later.");
    static inline const QString openFailed = QStringLiteral(
        "The download could not open. Check again when you are ready.");

    // `openURL` must be given; `read` defaults to the hardened HTTPS fetch.
    explicit QuorinDeskInstaller(Options options, QObject *parent = nullptr);
    ~QuorinDeskInstaller() override;

    bool available() const { return m_available; }
    bool checking() const { return m_checking; }
    const std::optional<QuorinDeskRelease::Offer> &offer() const { return m_offer; }
    const std::optional<QString> &message() const { return m_message; }

    // Starts a check, ending any earlier one; `isEligible` is asked again
    // when results arrive, which are dropped once it says no.
    void check(Eligibility isEligible);
    void open(const Eligibility &isEligible);
    // Ends any check and clears the offer and the message.
    void cancel();

signals:
    void changed();

private:
    static QCoro::Task<void> runCheck(QPointer<QuorinDeskInstaller> self, QUuid generation, Eligibility isEligible,
                                      Read read, QUrl manifestURL, CancellationToken token);
    bool isStale(const QUuid &generation, const Eligibility &isEligible, const CancellationToken &token) const;

    std::optional<QuorinDeskRelease::Trust> m_trust;
    QString m_target;
    std::function<QDateTime()> m_now;
    Read m_read;
    std::function<bool(const QUrl &)> m_openURL;
    bool m_available = false;
    bool m_checking = false;
    std::optional<QuorinDeskRelease::Offer> m_offer;
    std::optional<QString> m_message;
    QUuid m_generation = QUuid::createUuid();
    std::optional<QByteArray> m_checkedData;
    std::optional<CancellationToken> m_work;
};

} // namespace vrell
