#pragma once

#include "App/MeetingNotesAccount.h"
#include "Platform/SystemSettings.h"

#include <QWidget>
#include <functional>

namespace vrell {

class Permissions;

// Builds the meeting setup sheet's content over an account's coordinator,
// for the settings window to show. Main thread only.
class MeetingSetupSheet final {
public:
    using Account = MeetingNotesAccount;

    struct Desktop {
        const Permissions &permissions;
        // Opens a part of the desktop's settings.
        std::function<void(SystemSettingsPane)> openSettings;
    };

    // The sheet over `account`'s coordinator, gone with that coordinator; an
    // empty widget when the account has no real coordinator. `finished`
    // closes the sheet.
    static QWidget *make(const Account &account, const Desktop &desktop, std::function<void()> finished);
};

} // namespace vrell
