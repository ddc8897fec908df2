#pragma once

#include "App/MeetingNotesAccount.h"
#include "Hotkey/Hotkey.h"

#include <QWidget>
#include <functional>

namespace vrell {

class DisplayAccessibility;

// Builds the workspace window's meeting notes page over an account's
// coordinator. Main thread only.
class MeetingNotesPage final {
public:
    using Account = MeetingNotesAccount;
    // The shortcut as the keyboard layout names it.
    using HotkeyName = std::function<QString(const Hotkey &)>;

    // The page over `account`'s coordinator, seen through the page's
    // adapter, whose section (named "meetingNotesSection") goes with that
    // coordinator; an empty page when the account has no real coordinator.
    // `openSetup` is what "Setup…" does; the meeting preferences name the
    // meeting shortcut with `hotkeyName`. The page is drawn for `display`'s
    // contrast and transparency preferences, and restyled in place when they
    // change.
    static QWidget *make(const Account &account, std::function<void()> openSetup, HotkeyName hotkeyName = {},
                         DisplayAccessibility *display = nullptr);
};

} // namespace vrell
