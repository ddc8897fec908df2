#pragma once

#include "Hotkey/Hotkey.h"

#include <QWidget>
#include <functional>

namespace vrell {

class MeetingNotesHub;
class SettingsStore;

// Builds the workspace window's meeting notes page over an account's
// coordinator. Main thread only.
class MeetingNotesPage final {
public:
    struct Account {
        // The installed account's coordinator; none while it has no meeting notes.
        MeetingNotesHub *meetings = nullptr;
        // The account's settings; outlives the coordinator.
        SettingsStore *settings = nullptr;
        // Whether the account the coordinator was made for may still act.
        std::function<bool()> authorization;
    };
    // The shortcut as the keyboard layout names it.
    using HotkeyName = std::function<QString(const Hotkey &)>;

    // The page over `account`'s coordinator, seen through the page's
    // adapter, whose section (named "meetingNotesSection") goes with that
    // coordinator; an empty page when the account has no real coordinator.
    // `openSetup` is what "Setup…" does; the meeting preferences name the
    // meeting shortcut with `hotkeyName`.
    static QWidget *make(const Account &account, std::function<void()> openSetup, HotkeyName hotkeyName = {});
};

} // namespace vrell
