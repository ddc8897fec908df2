/*
 * Stacks an optional coach bubble above the indicator card. updateBubble() runs at construction
 * and on each model change, works out which bubble state is wanted and replaces the bubble only
 * when that differs from m_bubbleState.
 */
#include "RecordingIndicatorCompanionView.h"

#include "IndicatorView.h"

#include <QVBoxLayout>

namespace vrell {

RecordingIndicatorCompanionView::RecordingIndicatorCompanionView(IndicatorModel &model,
                                                                 const DisplayAccessibilityOptions &options, int width,
                                                                 MeetingCoachBubbleFactory bubbleFactory,
                                                                 QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_bubbleFactory(std::move(bubbleFactory))
    , m_layout(new QVBoxLayout(this))
    , m_view(new IndicatorView(model, options, width))
{
    setFixedWidth(width);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    m_layout->addWidget(m_view);
    // Focus given to this widget lands on the card view, which handles the keys.
    setFocusProxy(m_view);
    updateBubble();
    connect(&m_model, &IndicatorModel::changed, this, &RecordingIndicatorCompanionView::updateBubble);
}

int RecordingIndicatorCompanionView::fittingHeight() const
{
    const int height = heightForWidth(width());
    // heightForWidth() is -1 when nothing in the layout depends on width.
    return height > 0 ? height : sizeHint().height();
}

void RecordingIndicatorCompanionView::updateBubble()
{
    std::optional<MeetingCoachBubbleState> wanted;
    // In other modes, or without a factory, the wanted state stays empty and a present bubble is
    // removed.
    if (m_model.mode() == IndicatorMode::meeting && m_bubbleFactory)
        wanted = m_model.state().coachBubble;
    if (wanted == m_bubbleState)
        return;
    delete m_bubble;
    m_bubble = nullptr;
    // Recorded even when empty, so the same bubble wanted again later counts as a change and is
    // rebuilt.
    m_bubbleState = wanted;
    if (!wanted)
        return;
    // The callback holds the model, not this view, so the model must outlive the bubble.
    IndicatorModel *model = &m_model;
    QWidget *view = m_bubbleFactory(*wanted, [model] { model->trigger(&IndicatorActions::onStopCoach); });
    m_bubble = new QWidget;
    auto *inset = new QVBoxLayout(m_bubble);
    // The side inset equals the card view's outer padding of 4, which lines the bubble up with the
    // plate.
    inset->setContentsMargins(bubbleInset, 0, bubbleInset, 0);
    inset->addWidget(view);
    m_layout->insertWidget(0, m_bubble);
}

} // namespace vrell
