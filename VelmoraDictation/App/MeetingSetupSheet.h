#pragma once

#include <QWidget>
#include <functional>

namespace vrell {

class MeetingNotesHub;
class Permissions;
class SettingsStore;

// Builds the meeting setup sheet's content over an account's coordinator,
// for the settings window to show. Main thread only.
class MeetingSetupSheet final {
public:
    struct Account {
        // The installed account's coordinator; none while it has no meeting notes.
        MeetingNotesHub *meetings = nullptr;
        // The account's settings; outlives the coordinator.
        SettingsStore *settings = nullptr;
        // Whether the account the coordinator was made for may still act.
        std::function<bool()> authorization;
    };

    struct Desktop {
        const Permissions &permissions;
        // Opens a link of the desktop's settings; the privacy panes' links
        // lead nowhere on a desktop without such panes.
        std::function<void(const QString &link)> openSettingsLink;
    };

    // The sheet over `account`'s coordinator, gone with that coordinator; an
    // empty widget when the account has no real coordinator. `finished`
    // closes the sheet.
    static QWidget *make(const Account &account, const Desktop &desktop, std::function<void()> finished);
};

} // namespace vrell
