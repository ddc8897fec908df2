#pragma once

#include "IndicatorCard.h"

namespace vrell {

class LevelMeter;

// The one-row cards of a dictation: recording (with its hands-free,
// still-listening and narration labels), transcribing and a short hint.
class IndicatorDictationCard final : public IndicatorCard {
    Q_OBJECT

public:
    IndicatorDictationCard(IndicatorModel &model, const DisplayAccessibilityOptions &options, int contentWidth,
                           QWidget *parent = nullptr);

    void refresh() override;

    // The recording label for a state: narration, still listening, hands-free or listening.
    static QString recordingLabel(const IndicatorState &state);

    QLabel *label() const { return m_label; }
    LevelMeter *meter() const { return m_meter; }
    QWidget *meterItem() const { return m_meterItem; }

private:
    IndicatorMode m_mode;
    QLabel *m_label = nullptr;
    LevelMeter *m_meter = nullptr;
    QWidget *m_meterItem = nullptr;
};

} // namespace vrell
