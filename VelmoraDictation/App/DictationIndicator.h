#pragma once

#include <QString>
#include <functional>

namespace vrell {

// The recording indicator as the dictation controller drives it.
class DictationIndicator {
public:
    using LevelProvider = std::function<float()>;

    virtual ~DictationIndicator() = default;

    virtual void show(LevelProvider levelProvider) = 0;
    virtual void showLocked() = 0;
    virtual void showTranscribing() = 0;
    // Hides itself after a few seconds.
    virtual void showHint(const QString &hint) = 0;
    virtual void showOsmet(bool paused, LevelProvider levelProvider) = 0;
    virtual void hide() = 0;
    // The finish button's action.
    virtual void setOnStop(std::function<void()> action) = 0;
};

} // namespace vrell
