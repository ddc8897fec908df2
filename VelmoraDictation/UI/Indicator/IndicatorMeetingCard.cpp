/*
 * Draws the card of a running meeting recording and keeps it current. The constructor creates
 * every widget once, including ones that start out hidden, and `refresh()` then pushes the state
 * into them by changing texts, levels and visibility. The static functions choose the instruction
 * and the coach control from the state. `arrangeLine()` measures the result and places the two
 * side by side or stacked, so it has to run after both are up to date.
 */
#include "IndicatorMeetingCard.h"

#include "IndicatorPresentation.h"
#include "LevelMeter.h"
#include "UI/Brand/PhosphorImages.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {
namespace {

constexpr int lineSpacing = 12;
// The icon side and the spacing are used both to build the instruction row and to estimate its
// width in `arrangeLine()`. Changing the row without them would make that estimate wrong.
constexpr int instructionIconSide = 13;
constexpr int instructionSpacing = 6;

} // namespace

// A paused microphone takes precedence over any hint. The mention of Mac audio is left out when
// only the microphone is recorded.
QString IndicatorMeetingCard::dictationInstruction(const IndicatorState &state)
{
    if (state.micPaused)
        return state.microphoneOnly ? QStringLiteral("Microphone paused for dictation")
                                    : QStringLiteral("Mic paused for dictation · Mac audio continues");
    return state.hint.value_or(QStringLiteral("Hold your dictation key to dictate"));
}

// Without a start action, or while a coach bubble exists, nothing is offered, even if an
// unavailable message is set. After that the message takes precedence over the button.
IndicatorMeetingCard::CoachControl IndicatorMeetingCard::coachControl(const IndicatorState &state, bool hasStartCoach)
{
    if (!hasStartCoach || state.coachBubble)
        return CoachControl::none;
    if (state.coachUnavailableMessage)
        return CoachControl::unavailable;
    return CoachControl::startButton;
}

// Returns the wrapper with its label and hands the new meter back through `meter`, so one call
// fills both members of a pair.
QWidget *IndicatorMeetingCard::meterItem(const QString &label, const QString &accessibleName, LevelMeter *&meter)
{
    auto *item = new QWidget;
    item->setAccessibleName(accessibleName);
    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(text(label, 11, QFont::Medium, true, false));
    meter = new LevelMeter(12, QSize(66, 18));
    meter->setReduceMotion(m_options.reduceMotion);
    meter->setIncreaseContrast(m_options.increaseContrast);
    row->addWidget(meter);
    return item;
}

IndicatorMeetingCard::IndicatorMeetingCard(IndicatorModel &model, const DisplayAccessibilityOptions &options,
                                           int contentWidth, QWidget *parent)
    : IndicatorCard(model, options, contentWidth, parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(13);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *notebook = new VelmoraIcon(PhosphorGlyph::notebook, PhosphorWeight::regular, 19);
    notebook->setTint(VelmoraBrand::accent());
    header->addWidget(notebook);
    header->addWidget(text(QStringLiteral("Meeting notes"), 13, QFont::DemiBold, false, false));
    header->addSpacing(8);
    header->addStretch();
    m_clock = text(QString(), 15, QFont::Medium, false, false);
    // Room for the widest clock, so the row does not move as it counts.
    m_clock->setMinimumWidth(m_clock->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")));
    m_clock->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_clock->setAccessibleName(QStringLiteral("Recording time"));
    header->addWidget(m_clock);
    QPushButton *stop = actionButton(QStringLiteral("Stop"), ButtonStyle::stop, &IndicatorActions::onStop);
    QPixmap stopIcon(32, 32);
    // The 32 pixel image at ratio 2 measures 16 by 16 in the painter's coordinates, which is why
    // the 16 by 16 rectangle below covers it fully. The ratio has to be set before painting
    // starts.
    stopIcon.setDevicePixelRatio(2);
    // A new pixmap has undefined content, so it is cleared before the glyph is drawn.
    stopIcon.fill(Qt::transparent);
    QPainter painter(&stopIcon);
    PhosphorImages::paint(painter, QRectF(0, 0, 16, 16), PhosphorGlyph::stopCircle, PhosphorWeight::fill, Qt::white);
    // Painting has to end before the pixmap is handed to the button's icon.
    painter.end();
    stop->setIcon(stopIcon);
    stop->setIconSize(QSize(16, 16));
    stop->setAccessibleName(QStringLiteral("Stop meeting notes"));
    m_stopButton = stop;
    header->addWidget(stop);
    column->addLayout(header);

    auto *levels = new QHBoxLayout;
    levels->setSpacing(20);
    m_microphoneItem = meterItem(QStringLiteral("You"), QStringLiteral("Meeting microphone level"), m_microphoneMeter);
    m_systemItem = meterItem(QStringLiteral("Mac audio"), QStringLiteral("Mac audio level"), m_systemMeter);
    levels->addWidget(m_microphoneItem);
    levels->addWidget(m_systemItem);
    levels->addStretch();
    column->addLayout(levels);

    auto *instruction = new QWidget;
    auto *instructionRow = new QHBoxLayout(instruction);
    instructionRow->setContentsMargins(0, 0, 0, 0);
    instructionRow->setSpacing(instructionSpacing);
    const QColor secondary = VelmoraBrand::secondary(palette());
    // Both icons sit in the same row, and `refresh()` shows one of them depending on `micPaused`.
    m_keyboardIcon = new VelmoraIcon(PhosphorGlyph::keyboard, PhosphorWeight::regular, instructionIconSide);
    m_pausedIcon = new VelmoraIcon(PhosphorGlyph::microphoneSlash, PhosphorWeight::regular, instructionIconSide);
    m_keyboardIcon->setTint(secondary);
    m_pausedIcon->setTint(secondary);
    instructionRow->addWidget(m_keyboardIcon, 0, Qt::AlignTop);
    instructionRow->addWidget(m_pausedIcon, 0, Qt::AlignTop);
    m_instruction = text(QString(), 11, QFont::Normal, true, true);
    instructionRow->addWidget(m_instruction, 1);

    m_unavailable = text(QStringLiteral("Coach unavailable"), 11, QFont::Normal, true, false);
    m_startCoach = actionButton(QStringLiteral("Start coach"), ButtonStyle::small, &IndicatorActions::onStartCoach);
    m_startCoach->setToolTip(QStringLiteral("Get private suggestions on this Mac while meeting notes continue"));

    // A plain `QBoxLayout` is used because its direction can be switched later by `arrangeLine()`.
    m_line = new QBoxLayout(QBoxLayout::LeftToRight);
    m_line->addWidget(instruction, 1);
    m_line->addWidget(m_unavailable, 0, Qt::AlignLeft);
    m_line->addWidget(m_startCoach, 0, Qt::AlignLeft);
    column->addLayout(m_line);

    m_coachNote = text(QString(), 11, QFont::Normal, true, true);
    // The note shows at most two lines, counted from the top. Its full text stays available in the
    // tooltip set by `refresh()`.
    m_coachNote->setMaximumHeight(m_coachNote->fontMetrics().lineSpacing() * 2);
    m_coachNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_coachNote);
    refresh();
}

bool IndicatorMeetingCard::linesShareARow() const
{
    return m_line->direction() == QBoxLayout::LeftToRight;
}

void IndicatorMeetingCard::arrangeLine()
{
    // One row when the line and the coach control fit side by side at their
    // natural widths, else one above the other.
    const int instructionWidth = instructionIconSide + instructionSpacing
        + m_instruction->fontMetrics().horizontalAdvance(m_instruction->text());
    int controlWidth = 0;
    // `isHidden()` reports only an explicit hide. `isVisible()` would be false for every child
    // until the card itself is on screen, and the constructor already needs a result.
    if (!m_unavailable->isHidden())
        controlWidth = m_unavailable->sizeHint().width();
    else if (!m_startCoach->isHidden())
        controlWidth = m_startCoach->sizeHint().width();
    // With a content width of 300 and a text of 200, the instruction takes 13 + 6 + 200 = 219. A
    // control of 60 gives 219 + 12 + 60 = 291 and shares the row; one of 80 gives 311 and goes
    // below. Without a control the row is kept, and a long text wraps.
    const bool fits = controlWidth == 0 || instructionWidth + lineSpacing + controlWidth <= m_contentWidth;
    m_line->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_line->setSpacing(fits ? lineSpacing : 8);
}

void IndicatorMeetingCard::refresh()
{
    const IndicatorState &state = this->state();
    m_clock->setText(IndicatorPresentation::elapsed(state.elapsed));
    m_clock->setAccessibleDescription(IndicatorPresentation::spokenElapsed(state.elapsed));

    // While paused the meter is held at zero and dimmed whatever `level` says, and the spoken
    // description gives the reason instead of a level.
    m_microphoneMeter->setLevel(state.micPaused ? 0 : state.level);
    m_microphoneMeter->setDimmed(state.micPaused);
    m_microphoneItem->setAccessibleDescription(state.micPaused ? QStringLiteral("Paused for dictation")
                                                               : IndicatorPresentation::level(state.level));
    m_systemItem->setVisible(!state.microphoneOnly);
    m_systemMeter->setLevel(state.systemLevel);
    m_systemItem->setAccessibleDescription(IndicatorPresentation::level(state.systemLevel));

    m_keyboardIcon->setVisible(!state.micPaused);
    m_pausedIcon->setVisible(state.micPaused);
    m_instruction->setText(dictationInstruction(state));

    // The action is tested for being set, not called. Assigning it emits no `changed()`, so the
    // control follows at the next `refresh()`.
    const CoachControl control = coachControl(state, bool(m_model.actions.onStartCoach));
    m_unavailable->setVisible(control == CoachControl::unavailable);
    m_startCoach->setVisible(control == CoachControl::startButton);
    // The visible note has fixed wording, so the reason goes into the tooltip and the accessible
    // name.
    const QString reason = state.coachUnavailableMessage.value_or(QString());
    m_unavailable->setToolTip(reason);
    m_unavailable->setAccessibleName(QStringLiteral("Local AI coach unavailable. ") + reason);
    // Needs the instruction text and the visibility of both controls set above, since it measures
    // them.
    arrangeLine();

    // An unset message hides the note and also clears its text and tooltip, so no earlier one
    // remains.
    m_coachNote->setVisible(state.coachStoppedMessage.has_value());
    m_coachNote->setText(state.coachStoppedMessage.value_or(QString()));
    m_coachNote->setToolTip(state.coachStoppedMessage.value_or(QString()));
}

} // namespace vrell
