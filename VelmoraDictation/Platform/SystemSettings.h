#pragma once

namespace vrell {

// The parts of the desktop's own settings the application sends the user to.
enum class SystemSettingsPane { microphone, accessibility, calendars, reminders };

// The desktop's settings application. Main thread only.
class SystemSettings {
public:
    virtual ~SystemSettings() = default;

    // Starts the desktop's settings at `pane`; false when the desktop has
    // no settings for it that can be opened.
    virtual bool open(SystemSettingsPane pane) = 0;
};

} // namespace vrell
