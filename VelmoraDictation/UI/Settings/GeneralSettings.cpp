/*
 * Builds a page of three cards and keeps its controls in step with the settings store. Input flows
 * outward: the history checkbox and the limit picker write the store directly, while the login
 * checkbox asks the desktop first and records the choice only once that succeeds. Changes flow
 * back through the store's change signal into refresh(), which copies the current values into the
 * widgets with their signals blocked, so that an update is not taken for a user's choice. The same
 * pass trims the stored history when the limit differs from the one last seen.
 */
#include "GeneralSettings.h"

#include "SettingsDesktop.h"
#include "SettingsDictation.h"
#include "SettingsWidgets.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/Brand/WorkspaceCard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vrell {

using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

// The login state comes from the desktop, not from the stored setting. The shown limit starts at
// the stored one, so the first refresh() trims nothing.
GeneralSettings::GeneralSettings(SettingsDictation &dictation, SettingsDesktop &desktop, QWidget *parent)
    : QWidget(parent)
    , m_dictation(dictation)
    , m_desktop(desktop)
    , m_launchAtLogin(desktop.loginItemIsEnabled())
    , m_shownLimit(dictation.settings().historyLimit())
{
    QVBoxLayout *column = &SettingsWidgets::headedPage(*this, QStringLiteral("Settings"),
                                                       QStringLiteral("Control startup and what stays on this Mac."));
    // The cards are children of the widget that carries the column, which need not be the page
    // object itself.
    QWidget *page = column->parentWidget();

    auto *startup = new WorkspaceCard(QStringLiteral("Startup"), page);
    m_login = new QCheckBox(QStringLiteral("Open Velmora Vrell at login"), startup);
    m_login->setObjectName(QStringLiteral("launchAtLogin"));
    m_login->setEnabled(desktop.canUseLoginItem());
    startup->addContent(m_login);
    m_loginErrorLabel = text({}, Style::callout, true, startup);
    m_loginErrorLabel->setObjectName(QStringLiteral("loginError"));
    startup->addContent(m_loginErrorLabel);
    if (!desktop.canUseLoginItem()) {
        QLabel *unavailable = text(loginUnavailableText, Style::callout, true, startup);
        unavailable->setObjectName(QStringLiteral("loginUnavailable"));
        startup->addContent(unavailable);
    }
    // toggled also fires when code changes the box, which is why refresh() blocks signals around
    // setChecked().
    connect(m_login, &QCheckBox::toggled, this, &GeneralSettings::changeLaunchAtLogin);
    column->addWidget(startup);

    auto *history = new WorkspaceCard(QStringLiteral("History"), page);
    m_history = new QCheckBox(QStringLiteral("Save dictation history on this Mac"), history);
    m_history->setObjectName(QStringLiteral("historyEnabled"));
    connect(m_history, &QCheckBox::toggled, this,
            [this](bool enabled) { m_dictation.settings().setHistoryEnabled(enabled); });
    history->addContent(m_history);
    history->addContent(text(QStringLiteral("History stores your inserted text and the original transcript when it "
                                            "differs. Audio is not saved. Turning this off leaves existing history "
                                            "available until you clear it."),
                             Style::callout, true, history));
    history->addContent(SettingsWidgets::divider(history));
    auto *limitRow = new QHBoxLayout;
    limitRow->addWidget(text(QStringLiteral("Keep the most recent"), Style::body, false, history));
    limitRow->addStretch();
    m_limit = new QComboBox(history);
    m_limit->setObjectName(QStringLiteral("historyLimit"));
    // Each item carries its number as data, so "50 dictations" is looked up and stored as 50 and
    // the wording can change freely.
    for (int limit : historyLimits)
        m_limit->addItem(QString::number(limit) + QStringLiteral(" dictations"), limit);
    // activated fires for a user's pick only, not when refresh() sets the index.
    connect(m_limit, &QComboBox::activated, this,
            [this](int index) { m_dictation.settings().setHistoryLimit(m_limit->itemData(index).toInt()); });
    limitRow->addWidget(m_limit);
    history->contentLayout()->addLayout(limitRow);
    column->addWidget(history);

    auto *privacy = new WorkspaceCard(QStringLiteral("Privacy"), page);
    privacy->addContent(new VelmoraLabel(QStringLiteral("Speech recognition runs on this Mac."), PhosphorGlyph::desktop,
                                         PhosphorWeight::regular, privacy));
    privacy->addContent(new VelmoraLabel(QStringLiteral("Sign in with your shared Velmora account."),
                                         PhosphorGlyph::userCircle, PhosphorWeight::regular, privacy));
    privacy->addContent(text(
        QStringLiteral("An internet connection is required for the model download and to verify your account when the "
                       "app opens. While running, dictation can continue offline for up to 24 hours after "
                       "verification. Saved history is local text; avoid keeping sensitive dictations on a shared "
                       "Mac."),
        Style::callout, true, privacy));
    column->addWidget(privacy);
    column->addStretch();

    connect(&m_dictation.settings(), &SettingsStore::changed, this, &GeneralSettings::refresh);
    // The first fill comes last because refresh() uses all four widget pointers, which have no
    // value until the cards are built.
    refresh();
}

// The desktop decides and the store follows. If ticking the box is refused, nothing is stored, the
// real state is read back, the box returns to it and the error text appears.
void GeneralSettings::changeLaunchAtLogin(bool enabled)
{
    if (m_desktop.setLoginItemEnabled(enabled)) {
        // Set before the store is written: a change signal sent during that write runs refresh(),
        // which would otherwise put the box back to its old state.
        m_launchAtLogin = enabled;
        m_dictation.settings().setLaunchAtLogin(enabled);
        m_loginError.reset();
    } else {
        m_launchAtLogin = m_desktop.loginItemIsEnabled();
        m_loginError = loginErrorText;
    }
    // Needed on both paths: a failure writes nothing to the store, and a success clears the error
    // only after the store write.
    refresh();
}

void GeneralSettings::refresh()
{
    const SettingsStore &settings = m_dictation.settings();
    {
        // Without the blocker, putting the box back after a refusal would call
        // changeLaunchAtLogin() again as if the user had clicked.
        const QSignalBlocker blockLogin(m_login);
        m_login->setChecked(m_launchAtLogin);
        const QSignalBlocker blockHistory(m_history);
        m_history->setChecked(settings.historyEnabled());
        const QSignalBlocker blockLimit(m_limit);
        // A stored limit that is not among the choices gives index -1, which leaves the picker
        // without a selection.
        m_limit->setCurrentIndex(m_limit->findData(settings.historyLimit()));
    }
    m_loginErrorLabel->setText(m_loginError.value_or(QString()));
    m_loginErrorLabel->setVisible(m_loginError.has_value());
    m_limit->setEnabled(settings.historyEnabled());
    // A new limit drops the entries beyond it at once.
    if (settings.historyLimit() != m_shownLimit) {
        // Updated before trimming, so a refresh() set off by the trim sees equal limits and does
        // not trim again. Going from 100 to 25 stores 25 here, then trims to 25.
        m_shownLimit = settings.historyLimit();
        m_dictation.history().trim(m_shownLimit);
    }
}

} // namespace vrell
