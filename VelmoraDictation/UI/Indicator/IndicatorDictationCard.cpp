/*
 * Lays out a dictation card as a single row and keeps it in step with the model. The mode is read
 * once in the constructor and decides which widgets exist, so showing another mode takes a new
 * card. `refresh()` branches on that stored mode, not on the model's current one, and therefore
 * touches only widgets that were built. The transcribing row has fixed content and needs no
 * update.
 */
#include "IndicatorDictationCard.h"

#include "IndicatorPresentation.h"
#include "LevelMeter.h"
#include "UI/Brand/DictationActivity.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace vrell {

// The first match wins: a companion label, then still listening, then locked. A state with both
// `stillListening` and `isLocked` set gives "Still listening…".
QString IndicatorDictationCard::recordingLabel(const IndicatorState &state)
{
    if (state.companionLabel)
        return *state.companionLabel;
    if (state.stillListening)
        return QStringLiteral("Still listening…");
    if (state.isLocked)
        return QStringLiteral("Hands-free");
    return QStringLiteral("Listening");
}

IndicatorDictationCard::IndicatorDictationCard(IndicatorModel &model, const DisplayAccessibilityOptions &options,
                                               int contentWidth, QWidget *parent)
    : IndicatorCard(model, options, contentWidth, parent)
    , m_mode(model.mode())
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    switch (m_mode) {
    case IndicatorMode::recording: {
        auto *icon = new VelmoraIcon(PhosphorGlyph::microphone, PhosphorWeight::fill, 16);
        icon->setTint(VelmoraBrand::accent());
        row->addWidget(icon);
        m_label = text(QString(), 13, QFont::Normal, false, false);
        m_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        row->addWidget(m_label);
        // The wrapper carries the accessible name and the spoken level, and the meter inside it
        // does the drawing.
        m_meterItem = new QWidget;
        m_meterItem->setAccessibleName(QStringLiteral("Microphone level"));
        auto *meterBox = new QHBoxLayout(m_meterItem);
        meterBox->setContentsMargins(0, 0, 0, 0);
        m_meter = new LevelMeter(12, QSize(72, 20));
        m_meter->setReduceMotion(options.reduceMotion);
        m_meter->setIncreaseContrast(options.increaseContrast);
        meterBox->addWidget(m_meter);
        row->addWidget(m_meterItem);
        auto *finish = new QToolButton;
        finish->setAutoRaise(true);
        finish->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
        // The icon is a plain child without a layout, so it sits in the button's top left corner.
        // The button is then fixed to the icon's size so that the two coincide.
        auto *finishIcon = new VelmoraIcon(PhosphorGlyph::stopCircle, PhosphorWeight::fill, 20, finish);
        finishIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        finish->setFixedSize(finishIcon->size());
        finish->setToolTip(QStringLiteral("Finish dictation — or press Esc"));
        finish->setAccessibleName(QStringLiteral("Finish dictation"));
        IndicatorModel *model = &m_model;
        connect(finish, &QToolButton::clicked, this, [model] { model->trigger(&IndicatorActions::onStop); });
        // Registered even while the button is hidden, so `stopButton()` is not null for any
        // recording card.
        m_stopButton = finish;
        row->addWidget(finish);
        break;
    }
    case IndicatorMode::transcribing: {
        auto *activity = new DictationActivity;
        activity->setReduceMotion(options.reduceMotion);
        row->addWidget(activity);
        row->addWidget(text(QStringLiteral("Finishing dictation…"), 13, QFont::Normal, true, false));
        break;
    }
    // The hint can wrap over several lines, so the icon is aligned to the top, beside the first
    // line. The label takes the spare width, which is why this row needs no trailing stretch.
    default: {
        row->setAlignment(Qt::AlignTop);
        auto *icon = new VelmoraIcon(PhosphorGlyph::info, PhosphorWeight::regular, 16);
        icon->setSecondaryStyle();
        row->addWidget(icon, 0, Qt::AlignTop);
        m_label = text(QString(), 13, QFont::Normal, true, true);
        row->addWidget(m_label, 1, Qt::AlignTop);
        break;
    }
    }
    if (m_mode != IndicatorMode::hint)
        row->addStretch(); // the row sits at the leading edge
    refresh();
}

void IndicatorDictationCard::refresh()
{
    // `m_meter`, `m_meterItem` and `m_stopButton` are null in the other modes, and `m_label` is
    // null while transcribing, so these branches must match the constructor's.
    if (m_mode == IndicatorMode::recording) {
        m_label->setText(recordingLabel(state()));
        m_meter->setLevel(state().level);
        m_meterItem->setAccessibleDescription(IndicatorPresentation::level(state().level));
        // The finish button shows only in a locked recording.
        m_stopButton->setVisible(state().isLocked);
    } else if (m_mode == IndicatorMode::hint) {
        // An unset hint clears the label.
        m_label->setText(state().hint.value_or(QString()));
    }
}

} // namespace vrell
