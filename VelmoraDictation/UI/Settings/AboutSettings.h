#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vrell {

class UpdateController;

// The "About" page: the product and running version, links to the site and
// its privacy page, the speech engines' credits, the notices file and, when
// the shell hands over its update controller and check, the Updates card.
class AboutSettings final : public QWidget {
    Q_OBJECT

public:
    struct Arguments {
        // The build's version; "0.0.0" is shown when it is empty.
        QString version;
        // The product site, scheme and host.
        QString siteOrigin;
        // The notices file shipped beside the program, when there is one.
        std::optional<QString> noticesPath;
        // Must outlive the page; the card needs both.
        UpdateController *updates = nullptr;
        std::function<void()> onCheckForUpdates;
        // Opens a link or file in the desktop's default application.
        std::function<void(const QUrl &)> open;
    };

    explicit AboutSettings(Arguments arguments, QWidget *parent = nullptr);

    static QString shownVersion(const QString &version);
    // The installed notices file ("ThirdPartyNotices.txt" in the program's
    // shared data folder), when it exists.
    static std::optional<QString> shippedNotices();
    // The build's version and site, the shipped notices and the desktop's
    // opener, without an Updates card.
    static Arguments installed();

    bool showsUpdates() const;
};

// The Updates card: the automatic-check switch, the release on offer and
// the manual check. Keeps no copy of the controller's state.
class UpdateSettings final : public QWidget {
    Q_OBJECT

public:
    // `updates` must outlive the card.
    UpdateSettings(UpdateController &updates, std::function<void()> onCheckForUpdates, QWidget *parent = nullptr);

private:
    void refresh();

    UpdateController &m_updates;
    QCheckBox *m_automatic;
    QLabel *m_release;
    QPushButton *m_check;
};

} // namespace vrell
