/*
 * Draws one state of the live coach: a header with a Stop button, the main text and, if there are
 * source titles, a context line. The constructor reads everything from the state and keeps no copy
 * of it, so a new state needs a new bubble. The static functions work out the texts and the line
 * limit, and the stop callback is the way back to the owner.
 */
#include "MeetingCoachBubble.h"

#include "MeetingViewParts.h"

#include "UI/Brand/VelmoraBrand.h"
#include "UI/Indicator/IndicatorSurface.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {
namespace {

const QString separator = QStringLiteral(" \u00B7 ");

} // namespace

QString MeetingCoachBubble::mainText(const MeetingCoachBubbleState &state)
{
    // A suggestion wins over a message and over generating: while the next one is being worked
    // out, the old suggestion stays readable and only the spinner shows the activity.
    if (state.suggestion)
        return *state.suggestion;
    if (state.message)
        return *state.message;
    return state.isGenerating ? QStringLiteral("Considering the conversation\u2026")
                              : QStringLiteral("Waiting for the conversation\u2026");
}

int MeetingCoachBubble::mainTextLineLimit(const MeetingCoachBubbleState &state)
{
    return state.suggestion ? 5 : 3;
}

QString MeetingCoachBubble::contextLine(const QStringList &sourceTitles)
{
    if (sourceTitles.isEmpty())
        return {};
    return QStringLiteral("Context: %1").arg(sourceTitles.join(separator));
}

MeetingCoachBubble::MeetingCoachBubble(const MeetingCoachBubbleState &state, std::function<void()> stop,
                                       const DisplayAccessibilityOptions &options, QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Local AI coach suggestion"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *surface = new IndicatorSurface(18, options);
    outer->addWidget(surface);

    auto *column = new QVBoxLayout(surface);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Local AI coach"));
    title->setFont(VelmoraBrand::systemFont(11, QFont::DemiBold));
    header->addWidget(title);
    // Without generation no spinner is made and progress() returns null; contextLabel() does the
    // same when there are no source titles.
    if (state.isGenerating) {
        m_progress = MeetingViewParts::spinner(40);
        m_progress->setAccessibleName(QStringLiteral("Considering the conversation"));
        header->addWidget(m_progress);
    }
    header->addStretch(1);
    m_stop = new QPushButton(QStringLiteral("Stop coach"));
    m_stop->setFlat(true);
    m_stop->setFont(VelmoraBrand::systemFont(11, QFont::Normal));
    m_stop->setToolTip(QStringLiteral("Stop suggestions and keep recording meeting notes"));
    VelmoraBrand::deriveRole(*m_stop, QPalette::ButtonText, &VelmoraBrand::secondary);
    // The callback moves into the connection and lives as long as that does. An empty one is
    // allowed and makes the click do nothing.
    connect(m_stop, &QPushButton::clicked, this, [stop = std::move(stop)] {
        if (stop)
            stop();
    });
    header->addWidget(m_stop);
    column->addLayout(header);

    m_text = new QLabel(mainText(state));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFont(VelmoraBrand::systemFont(13, QFont::Normal));
    // Carries the full suggestion or message, since the height limit below can cut off the label's
    // text.
    m_text->setToolTip(MeetingViewParts::plainToolTip(state.suggestion.value_or(state.message.value_or(QString()))));
    const QFontMetrics metrics(m_text->font());
    // QLabel has no line limit of its own, so the height is capped instead. With a line spacing of
    // 16, a suggestion gets (16 + 2) * 5 = 90 pixels and other texts get 54.
    m_text->setMaximumHeight((metrics.lineSpacing() + 2) * mainTextLineLimit(state));
    column->addWidget(m_text);

    if (!state.sourceTitles.isEmpty()) {
        m_context = new QLabel(contextLine(state.sourceTitles));
        m_context->setTextFormat(Qt::PlainText);
        m_context->setFont(VelmoraBrand::systemFont(10, QFont::Normal));
        m_context->setToolTip(MeetingViewParts::plainToolTip(state.sourceTitles.join(QLatin1Char(QChar::LineFeed))));
        VelmoraBrand::makeSecondary(*m_context);
        column->addWidget(m_context);
    }
}

} // namespace vrell
