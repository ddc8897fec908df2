#pragma once

#include "IndicatorModel.h"
#include "Platform/DisplayAccessibility.h"

#include <QWidget>

class QVBoxLayout;

namespace vrell {

class IndicatorView;

// The panel's content: the coach bubble, while the live meeting card shows
// one, stacked above the indicator card.
class RecordingIndicatorCompanionView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 6;
    static constexpr int bubbleInset = 4;

    RecordingIndicatorCompanionView(IndicatorModel &model, const DisplayAccessibilityOptions &options, int width,
                                    MeetingCoachBubbleFactory bubbleFactory, QWidget *parent = nullptr);

    IndicatorView *indicatorView() const { return m_view; }
    QWidget *bubble() const { return m_bubble; }
    // The height the content takes at its fixed width.
    int fittingHeight() const;

private:
    void updateBubble();

    IndicatorModel &m_model;
    MeetingCoachBubbleFactory m_bubbleFactory;
    QVBoxLayout *m_layout;
    QWidget *m_bubble = nullptr;
    std::optional<MeetingCoachBubbleState> m_bubbleState;
    IndicatorView *m_view;
};

} // namespace vrell
