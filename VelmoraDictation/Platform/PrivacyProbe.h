#pragma once

#include <functional>

namespace vrell {

// What the desktop actually allows this process: Linux has no privacy
// prompts, so access is whatever works. Each answer asks the desktop again;
// callers keep what they learnt and ask again when a watch says so.
class PrivacyProbe {
public:
    // With no sound server to ask, nothing is known either way.
    enum class AudioSourceAccess { Available, Missing, NoSoundServer };

    virtual ~PrivacyProbe() = default;

    // Whether the sound server has a default capture source, asked without
    // recording from it (a desktop shows a recording as "microphone in use").
    virtual AudioSourceAccess audioSourceAccess() = 0;
    // Synthetic key events can be posted (XTest) and the accessibility bus
    // answers, so the focused element can be read.
    virtual bool canDriveAccessibility() = 0;
    // The desktop's calendar service is on the session bus or can be started
    // there: Linux asks no permission for calendars and task lists.
    virtual bool canReachCalendarStore() = 0;
    // From now on `changed` runs, on any thread, whenever the desktop reports
    // a change that may alter an answer (here: capture sources come or go, or
    // the default one changes); an empty function stops the watch.
    virtual void watchChanges(std::function<void()> changed) = 0;
};

} // namespace vrell
