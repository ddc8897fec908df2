/*
 * Connects a QMenu and an optional tray icon to the rules in StatusMenu. The owner pushes state in
 * through showActivity and showMenu, and choices come back as signals. Opening the menu emits
 * menuAboutToShow first, so its rows can be refilled just before they appear.
 */
#include "StatusItem.h"

#include "MenuRows.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace vrell {

StatusItem::StatusItem(bool inTray, const TrayPanel *panel, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
    , m_menu(std::make_unique<QMenu>())
{
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusItem::menuAboutToShow);
    if (!inTray)
        return;
    m_tray = std::make_unique<QSystemTrayIcon>();
    // The tray icon does not take ownership of the menu.
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Covers plain clicks; the context menu request is served by the menu set above.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            m_menu->popup(QCursor::pos());
    });
}

StatusItem::~StatusItem() = default;

void StatusItem::show()
{
    if (m_tray)
        m_tray->show();
}

void StatusItem::hide()
{
    if (m_tray)
        m_tray->hide();
}

VelmoraMenuBarIcon::Appearance StatusItem::appearanceFor(PanelShade shade)
{
    // The application's palette says nothing of the panel's colour (a
    // black panel beside light windows is common), so no shade is guessed.
    switch (shade) {
    case PanelShade::light:
        return VelmoraMenuBarIcon::Appearance::light;
    case PanelShade::dark:
        return VelmoraMenuBarIcon::Appearance::dark;
    case PanelShade::unknown:
        break;
    }
    return VelmoraMenuBarIcon::Appearance::anyPanel;
}

void StatusItem::showActivity(DictationStage activity, std::optional<MeetingCoordinatorPhase> meetingPhase)
{
    // Stored before the tray check, so look() is right without a tray too.
    m_look = StatusMenu::iconLook(activity, meetingPhase);
    if (!m_tray)
        return;
    // With no panel the shade is unknown, which gives the anyPanel variant.
    const PanelShade shade = m_panel ? m_panel->shade() : PanelShade::unknown;
    m_tray->setIcon(VelmoraMenuBarIcon::icon(m_look.state, appearanceFor(shade)));
    m_tray->setToolTip(m_look.tooltip);
}

void StatusItem::showMenu(const StatusMenu::Snapshot &snapshot)
{
    MenuRows::fill(*m_menu, StatusMenu::rows(snapshot),
                   [this](StatusMenu::Action action) { emit actionChosen(action); });
}

} // namespace vrell
