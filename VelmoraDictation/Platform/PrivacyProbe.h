#pragma once

namespace vrell {

// What the desktop actually allows this process: Linux has no privacy
// prompts, so access is whatever works.
class PrivacyProbe {
public:
    // Whether a capture stream on the default sound source opens. With no
    // sound server to ask, nothing is known either way.
    enum class AudioSourceAccess { Opens, Refused, NoSoundServer };

    virtual ~PrivacyProbe() = default;

    virtual AudioSourceAccess audioSourceAccess() = 0;
    // Synthetic key events can be posted (XTest) and the accessibility bus
    // answers, so the focused element can be read.
    virtual bool canDriveAccessibility() = 0;
};

} // namespace vrell
