#pragma once

namespace vrell {

// What the desktop actually allows this process: Linux has no privacy
// prompts, so access is whatever works.
class PrivacyProbe {
public:
    virtual ~PrivacyProbe() = default;

    // A capture stream on the default sound source can be opened.
    virtual bool canOpenAudioSource() = 0;
    // Synthetic key events can be posted (XTest) and the accessibility bus
    // answers, so the focused element can be read.
    virtual bool canDriveAccessibility() = 0;
};

} // namespace vrell
