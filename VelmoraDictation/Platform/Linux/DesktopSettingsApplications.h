#pragma once

#include "Platform/SystemSettings.h"

namespace vrell {

// GNOME's and KDE Plasma's settings applications, found on PATH, each pane
// opened only where the application installed it (its .desktop file): the
// sound settings for the microphone, the accessibility settings, and the
// online accounts that carry calendars and task lists.
class DesktopSettingsApplications final : public SystemSettings {
public:
    bool open(SystemSettingsPane pane) override;
};

} // namespace vrell
