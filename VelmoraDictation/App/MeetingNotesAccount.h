#pragma once

#include <QWidget>
#include <functional>

namespace vrell {

class MeetingNotesCoordinator;
class MeetingNotesHub;
class SettingsStore;

// An account's meeting notes as the workspace window's meeting pages see
// them. Main thread only.
struct MeetingNotesAccount {
    // The installed account's coordinator; none while it has no meeting notes.
    MeetingNotesHub *meetings = nullptr;
    // The account's settings; outlives the coordinator.
    SettingsStore *settings = nullptr;
    // Whether the account the coordinator was made for may still act.
    std::function<bool()> authorization;

    // The real coordinator, or none when the account has no meeting notes,
    // no settings, or only a stand-in.
    MeetingNotesCoordinator *coordinator() const;

    // A holder for `content` that the settings window may keep: the content
    // goes at once with a coordinator retired while the window still shows it.
    static QWidget *holdWhileAlive(MeetingNotesCoordinator &coordinator, QWidget *content);
};

} // namespace vrell
