/*
 * Shows the state of the dictation key's listener as one row, with a block below it for the reason
 * and the two buttons while the listener is inactive. The constructor builds the widgets once, and
 * refresh then sets their texts, visibility and enabled state from SettingsDictation, at the end
 * of construction and on its stateChanged signal. The retry button changes nothing in the view
 * directly: it calls startListening and leaves the update to that signal.
 */
#include "ShortcutReadinessView.h"

#include "SettingsDesktop.h"
#include "SettingsDictation.h"
#include "SettingsWidgets.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/VelmoraLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {

using Style = VelmoraBrand::TextStyle;

ShortcutReadinessView::ShortcutReadinessView(SettingsDictation &dictation, SettingsDesktop &desktop,
                                             std::function<void()> onReady, QWidget *parent)
    : QWidget(parent)
    , m_dictation(dictation)
    , m_onReady(std::move(onReady))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *icon = new VelmoraIcon(PhosphorGlyph::command, PhosphorWeight::regular, 16, this);
    icon->setSecondaryStyle();
    icon->setFixedWidth(20);
    row->addWidget(icon);
    m_title = SettingsWidgets::text({}, Style::callout, false, this);
    m_title->setObjectName(QStringLiteral("shortcutTitle"));
    row->addWidget(m_title, 1);
    m_listening = new VelmoraLabel(QStringLiteral("Listening"), PhosphorGlyph::check, PhosphorWeight::regular, this);
    m_listening->setFont(VelmoraBrand::font(Style::callout));
    m_listening->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    row->addWidget(m_listening);
    layout->addLayout(row);

    // One parent for the reason and both buttons, so refresh shows or hides the block with a
    // single call.
    m_failure = new QWidget(this);
    auto *failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(8);
    m_reason = SettingsWidgets::text({}, Style::callout, true, m_failure);
    m_reason->setObjectName(QStringLiteral("shortcutReason"));
    failure->addWidget(m_reason);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_retry = new QPushButton(QStringLiteral("Retry shortcut"), m_failure);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        // startListening runs on each click; the second test is needed because `onReady` is empty
        // by default, and calling an empty std::function throws.
        if (m_dictation.startListening() && m_onReady)
            m_onReady();
    });
    auto *open = new QPushButton(QStringLiteral("Open Accessibility settings"), m_failure);
    open->setFlat(true);
    connect(open, &QPushButton::clicked, this,
            [&desktop] { desktop.openSystemSettings(SystemSettingsPane::accessibility); });
    buttons->addWidget(m_retry);
    buttons->addWidget(open);
    buttons->addStretch();
    failure->addLayout(buttons);
    layout->addWidget(m_failure);

    connect(&m_dictation, &SettingsDictation::stateChanged, this, &ShortcutReadinessView::refresh);
    // The title and reason were created empty and get their first texts here, without waiting for
    // a signal.
    refresh();
}

void ShortcutReadinessView::refresh()
{
    const bool active = m_dictation.shortcutIsActive();
    m_title->setText(active ? QStringLiteral("Dictation key") : QStringLiteral("Dictation key isn't listening"));
    QFont font = VelmoraBrand::font(Style::callout);
    font.setWeight(active ? QFont::Normal : QFont::Medium);
    m_title->setFont(font);
    m_listening->setVisible(active);
    m_failure->setVisible(!active);
    // Set in either state, since the block around it is hidden while the key is active; without a
    // reported error the general advice stands in.
    m_reason->setText(m_dictation.shortcutError().value_or(fallbackText));
    // Where global shortcuts are not allowed, retrying is disabled, but the button to the
    // Accessibility settings stays usable.
    m_retry->setEnabled(m_dictation.allowGlobalShortcuts());
}

} // namespace vrell
