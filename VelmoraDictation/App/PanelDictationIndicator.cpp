/*
 * Forwards each indicator call straight to the panel and keeps no display state of its own.
 */
#include "PanelDictationIndicator.h"

#include "UI/Indicator/RecordingIndicatorPanel.h"

namespace vrell {

void PanelDictationIndicator::show(LevelProvider levelProvider)
{
    m_panel.show(std::move(levelProvider));
}

void PanelDictationIndicator::showLocked()
{
    m_panel.showLocked();
}

void PanelDictationIndicator::showTranscribing()
{
    m_panel.showTranscribing();
}

void PanelDictationIndicator::showHint(const QString &hint)
{
    m_panel.showHint(hint);
}

void PanelDictationIndicator::showOsmet(bool paused, LevelProvider levelProvider)
{
    m_panel.showOsmet(paused, std::move(levelProvider));
}

void PanelDictationIndicator::hide()
{
    m_panel.hide();
}

void PanelDictationIndicator::setOnStop(std::function<void()> action)
{
    // The action is stored in the panel's model, not in this object, so a later call replaces it
    // and it stays there after this object is gone.
    m_panel.model().actions.onStop = std::move(action);
}

} // namespace vrell
