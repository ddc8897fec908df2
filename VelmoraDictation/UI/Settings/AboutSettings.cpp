/*
 * Builds the About page and its Updates card. AboutSettings takes what varies through Arguments,
 * which installed() fills from the build's constants and files, and its constructor lays the cards
 * out once, leaving out the notices link or the Updates card when nothing was passed for it. The
 * page keeps no arguments as members; its link handlers carry their own copies. UpdateSettings
 * follows a live UpdateController instead: the user's input goes to the controller, and the
 * controller's change signals lead back to refresh(), which sets the state the card shows.
 */
#include "AboutSettings.h"

#include "BuildSettings.h"
#include "SettingsWidgets.h"
#include "Support/UpdateController.h"
#include "Support/Updater.h"
#include "UI/Brand/MnemonicText.h"
#include "UI/Brand/VelmoraVrellTitle.h"
#include "UI/Brand/WorkspaceCard.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vrell {

using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

namespace {

QPushButton *linkButton(const QString &title, const QString &name, QWidget *parent)
{
    // A push button reads "&" as the mark of a shortcut letter, so a title such as "Privacy & your
    // data" goes through MnemonicText::literal first.
    auto *button = new QPushButton(MnemonicText::literal(title), parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    VelmoraBrand::makeLink(*button);
    return button;
}

} // namespace

QString AboutSettings::shownVersion(const QString &version)
{
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

std::optional<QString> AboutSettings::shippedNotices()
{
    // Steps from the program's folder to its sibling "share": a program in /opt/app/bin looks
    // under /opt/app/share. The folder comes from the application object, which must exist by now.
    const QString path = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("../share/")
                                       + QString::fromUtf8(BuildSettings::applicationIdentifier)
                                       + QStringLiteral("/ThirdPartyNotices.txt"));
    // False for a missing path and for a folder alike, so neither yields a link.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    // Takes the ".." step out of the path, by its text alone: /opt/app/bin/../share becomes
    // /opt/app/share.
    return QDir::cleanPath(path);
}

AboutSettings::Arguments AboutSettings::installed()
{
    // `updates` and `onCheckForUpdates` keep their empty defaults, hence no Updates card; a caller
    // that wants one sets both on the returned value.
    Arguments arguments;
    arguments.version = QString::fromUtf8(BuildSettings::applicationVersion);
    arguments.siteOrigin = Updater::defaultOrigin();
    arguments.noticesPath = shippedNotices();
    arguments.open = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return arguments;
}

AboutSettings::AboutSettings(Arguments arguments, QWidget *parent)
    : QWidget(parent)
{
    QVBoxLayout *column = &SettingsWidgets::headedPage(*this, QStringLiteral("About"),
                                                       QStringLiteral("A focused dictation companion for your Mac."));
    // The cards become children of the widget that `column` lays out, which need not be the page
    // object itself.
    QWidget *page = column->parentWidget();
    // Each click handler captures its own copy, since `arguments` is gone once the constructor
    // returns. The function may be empty; a click then does nothing.
    const auto open = arguments.open;

    auto *product = new WorkspaceCard(std::nullopt, page);
    auto *titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(4);
    titleBlock->addWidget(new VelmoraVrellTitle(product));
    QLabel *version = text(QStringLiteral("Version ") + shownVersion(arguments.version), Style::callout, true, product);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setContentsMargins(36, 0, 0, 0);
    titleBlock->addWidget(version);
    product->contentLayout()->addLayout(titleBlock);
    product->addContent(SettingsWidgets::divider(product));
    product->addContent(text(QStringLiteral("Speak wherever you work. Velmora Vrell turns your voice into text using "
                                            "on-device speech recognition, with your vocabulary, reusable snippets "
                                            "and local history."),
                             Style::body, false, product));
    const QUrl site(arguments.siteOrigin);
    // The title is the host alone, so the origin needs its scheme: without one QUrl takes the text
    // for a path and host() is empty.
    QPushButton *siteLink = linkButton(site.host(), QStringLiteral("siteLink"), product);
    connect(siteLink, &QPushButton::clicked, this, [open, site] {
        if (open)
            open(site);
    });
    product->addContent(siteLink);
    // Joined as plain text, so the origin must not end in a slash or the path would begin with
    // two.
    const QUrl privacy(arguments.siteOrigin + QStringLiteral("/privacy-policy"));
    QPushButton *privacyLink = linkButton(QStringLiteral("Privacy & your data"), QStringLiteral("privacyLink"),
                                          product);
    connect(privacyLink, &QPushButton::clicked, this, [open, privacy] {
        if (open)
            open(privacy);
    });
    product->addContent(privacyLink);
    column->addWidget(product);

    auto *speech = new WorkspaceCard(QStringLiteral("Speech recognition"), page);
    speech->addContent(text(QStringLiteral("Velmora Vrell uses an on-device speech engine with the Parakeet speech "
                                           "model for Fast recognition and a Whisper engine with the Whisper speech "
                                           "model for Multilingual recognition. The speech models download "
                                           "separately and run on this Mac."),
                            Style::callout, true, speech));
    if (arguments.noticesPath) {
        QPushButton *notices = linkButton(QStringLiteral("Third-party notices"), QStringLiteral("thirdPartyNotices"),
                                          speech);
        // The file URL is made while `arguments` still exists and is held by value in the handler.
        connect(notices, &QPushButton::clicked, this, [open, file = QUrl::fromLocalFile(*arguments.noticesPath)] {
            if (open)
                open(file);
        });
        speech->addContent(notices);
    }
    column->addWidget(speech);

    // Both are tested here because the card keeps the controller by reference and its button calls
    // the function without a check.
    if (arguments.updates && arguments.onCheckForUpdates)
        column->addWidget(new UpdateSettings(*arguments.updates, arguments.onCheckForUpdates, page));
    // Takes up the spare height, so that the cards stay together at the top.
    column->addStretch();
}

bool AboutSettings::showsUpdates() const
{
    // Searches all descendants of the page, so the answer comes from the widgets themselves and
    // there is no separate flag to keep in step.
    return findChild<UpdateSettings *>() != nullptr;
}

UpdateSettings::UpdateSettings(UpdateController &updates, std::function<void()> onCheckForUpdates, QWidget *parent)
    : QWidget(parent)
    , m_updates(updates)
{
    setObjectName(QStringLiteral("updatesCard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new WorkspaceCard(QStringLiteral("Updates"), this);
    outer->addWidget(card);
    m_automatic = new QCheckBox(QStringLiteral("Automatically check for updates"), card);
    m_automatic->setObjectName(QStringLiteral("automaticallyChecks"));
    // Only a change made by the user gets here: refresh() silences the box while it sets it.
    connect(m_automatic, &QCheckBox::toggled, this,
            [this](bool enabled) { m_updates.setAutomaticallyChecks(enabled); });
    card->addContent(m_automatic);
    card->addContent(text(QStringLiteral("Vrell checks when it opens and every six hours. Update prompts wait until "
                                         "dictation finishes. Downloads are installed by replacing Vrell in "
                                         "Applications."),
                          Style::callout, true, card));
    m_release = text({}, Style::callout, false, card);
    m_release->setObjectName(QStringLiteral("availableRelease"));
    QFont medium = m_release->font();
    medium.setWeight(QFont::Medium);
    m_release->setFont(medium);
    card->addContent(m_release);
    // Made without a title; refresh() supplies it, as it depends on whether a check is running.
    m_check = new QPushButton(card);
    m_check->setObjectName(QStringLiteral("checkForUpdates"));
    // Calling an empty std::function throws, so the caller must pass one that is set.
    connect(m_check, &QPushButton::clicked, this, [check = std::move(onCheckForUpdates)] { check(); });
    card->contentLayout()->addWidget(m_check, 0, Qt::AlignLeft);

    connect(&m_updates, &UpdateController::automaticallyChecksChanged, this, &UpdateSettings::refresh);
    connect(&m_updates, &UpdateController::availableReleaseChanged, this, &UpdateSettings::refresh);
    connect(&m_updates, &UpdateController::isCheckingChanged, this, &UpdateSettings::refresh);
    // The signals report later changes only, so the first state is read here.
    refresh();
}

void UpdateSettings::refresh()
{
    {
        // setChecked() would emit toggled() and send the controller's own value back to it as if
        // the user had chosen it. The inner scope lifts the block as soon as the box is set.
        const QSignalBlocker block(m_automatic);
        m_automatic->setChecked(m_updates.automaticallyChecks());
    }
    const std::optional<Updater::Release> &release = m_updates.availableRelease();
    m_release->setText(release ? QStringLiteral("Version ") + release->version + QStringLiteral(" is available.")
                               : QString());
    // Hidden as well as emptied, so that without a release the label takes no room in the card.
    m_release->setVisible(release.has_value());
    const bool checking = m_updates.isChecking();
    m_check->setText(checking ? QStringLiteral("Checking for Updates…") : QStringLiteral("Check for Updates…"));
    // Off during a check, so that a second one cannot be started from this button.
    m_check->setEnabled(!checking);
}

} // namespace vrell
