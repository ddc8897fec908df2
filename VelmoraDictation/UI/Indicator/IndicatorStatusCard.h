#pragma once

#include "IndicatorCard.h"

namespace vrell {

// The meeting cards that only report: local model setup, capture starting,
// finishing, and the error card.
class IndicatorStatusCard final : public IndicatorCard {
    Q_OBJECT

public:
    IndicatorStatusCard(IndicatorModel &model, const DisplayAccessibilityOptions &options, int contentWidth,
                        QWidget *parent = nullptr);

    void refresh() override;

    // The setup bar's value in 0...1, or none for the indeterminate indicator.
    static std::optional<double> determinateProgress(std::optional<double> progress);

    QProgressBar *progressBar() const { return m_progress; }
    QLabel *messageLabel() const { return m_message; }

private:
    IndicatorMode m_mode;
    QProgressBar *m_progress = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace vrell
