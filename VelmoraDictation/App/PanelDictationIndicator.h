/*
 * Fits a recording panel to the indicator interface, so that code written against the interface
 * can drive it without knowing the panel type.
 */
#pragma once

#include "App/DictationIndicator.h"

namespace vrell {

class RecordingIndicatorPanel;

// The dictation controller's own floating indicator panel.
class PanelDictationIndicator final : public DictationIndicator {
public:
    explicit PanelDictationIndicator(RecordingIndicatorPanel &panel)
        : m_panel(panel)
    {
    }

    void show(LevelProvider levelProvider) override;
    void showLocked() override;
    void showTranscribing() override;
    void showHint(const QString &hint) override;
    void showOsmet(bool paused, LevelProvider levelProvider) override;
    void hide() override;
    void setOnStop(std::function<void()> action) override;

private:
    // Not owned: the panel must outlive this object, since the calls go through this reference
    // unchecked.
    RecordingIndicatorPanel &m_panel;
};

} // namespace vrell
