#pragma once

#include "Platform/TrayPanel.h"
#include "UI/Windows/StatusMenu.h"

#include <QObject>
#include <memory>

class QMenu;
class QPalette;
class QSystemTrayIcon;

namespace vrell {

// The tray icon and its menu: shows the look and the rows that the rules in
// StatusMenu compute from what it is given, in the variant that stands out
// on the tray's panel, pops the menu up when the icon is clicked and reports the row
// the user chose. Without a tray host the menu is kept but nothing shows it.
class StatusItem final : public QObject {
    Q_OBJECT

public:
    // `panel`, when given, must outlive the item.
    explicit StatusItem(bool inTray, const TrayPanel *panel = nullptr, QObject *parent = nullptr);
    ~StatusItem() override;

    void show();
    void hide();
    // The icon and tooltip for the dictation's and the meeting notes' activity.
    void showActivity(DictationStage activity, std::optional<MeetingCoordinatorPhase> meetingPhase);
    // Rebuilds the menu's rows.
    void showMenu(const StatusMenu::Snapshot &snapshot);

    bool isInTray() const { return m_tray != nullptr; }
    // Null without a tray host.
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    QMenu *menu() const { return m_menu.get(); }
    const StatusMenu::IconLook &look() const { return m_look; }

    // The variant for a panel of `shade`; the filled mark when the desktop
    // says nothing of it.
    static VelmoraMenuBarIcon::Appearance appearanceFor(PanelShade shade);

signals:
    // The menu is about to open: the owner brings it up to date now (showMenu).
    void menuAboutToShow();
    void actionChosen(StatusMenu::Action action);

private:
    const TrayPanel *m_panel;
    std::unique_ptr<QMenu> m_menu;
    // Declared after the menu it shows, so that it goes first.
    std::unique_ptr<QSystemTrayIcon> m_tray;
    StatusMenu::IconLook m_look;
};

} // namespace vrell
