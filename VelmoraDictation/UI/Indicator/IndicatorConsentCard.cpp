/*
 * Shows the question asked before a meeting is recorded, or the model setup that has to come
 * first. `needsModel` selects between the two faces, and the wording, the primary button's action
 * and the visibility of the copy row all follow it. The constructor builds the widgets for both
 * faces with empty texts and ends with `refresh()`, which fills them from the state. The static
 * text functions depend on the state alone, so they work without a card.
 */
#include "IndicatorConsentCard.h"

#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraIcon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {

// Setup takes precedence over `hint`. Otherwise a hint that is set replaces the default question,
// even when it is an empty string.
QString IndicatorConsentCard::title(const IndicatorState &state)
{
    if (state.needsModel)
        return QStringLiteral("Set up meeting notes");
    return state.hint.value_or(QStringLiteral("Take meeting notes?"));
}

QString IndicatorConsentCard::subtitle(const IndicatorState &state)
{
    return state.needsModel ? QStringLiteral("Prepare once. Choose when to record.")
                            : QStringLiteral("Nothing is recorded until you accept");
}

QString IndicatorConsentCard::explanation(const IndicatorState &state)
{
    if (state.needsModel)
        return QStringLiteral(
            "Prepare the voice model for private, on-device transcription. Setup does not start a recording.");
    // Names exactly what gets recorded. With `microphoneOnly` set the result starts "Only your
    // microphone will be recorded. Audio stays on this Mac."; the leading space in the second part
    // separates the sentences.
    const QString what = state.microphoneOnly
        ? QStringLiteral("Only your microphone will be recorded.")
        : QStringLiteral("Your microphone and all audio played by other apps will be recorded.");
    return what + QStringLiteral(" Audio stays on this Mac. Let everyone know before you begin.");
}

IndicatorConsentCard::IndicatorConsentCard(IndicatorModel &model, const DisplayAccessibilityOptions &options,
                                           int contentWidth, QWidget *parent)
    : IndicatorCard(model, options, contentWidth, parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(15);
    // Has to come before the closing `refresh()`, which writes through the label pointers that
    // `heading()` sets.
    column->addWidget(heading(PhosphorGlyph::notebook, QString(), QString()));
    m_explanation = text(QString(), 13, QFont::Normal, true, true);
    column->addWidget(m_explanation);
    m_message = text(QString(), 12, QFont::Normal, true, true);
    column->addWidget(m_message);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_decline = actionButton(QStringLiteral("Not now"), ButtonStyle::standard, &IndicatorActions::onDecline);
    m_cancelButton = m_decline;
    buttons->addWidget(m_decline);
    buttons->addSpacing(8);
    buttons->addStretch();
    // One primary button; which action it calls is read when it is pressed.
    m_primary = button(QString(), ButtonStyle::prominent);
    IndicatorModel *modelPointer = &m_model;
    connect(m_primary, &QPushButton::clicked, this, [modelPointer] {
        modelPointer->trigger(modelPointer->state().needsModel ? &IndicatorActions::onPrepare
                                                               : &IndicatorActions::onAccept);
    });
    m_defaultButton = m_primary;
    buttons->addWidget(m_primary);
    column->addLayout(buttons);

    m_divider = new QFrame;
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    VelmoraBrand::deriveRole(*m_divider, QPalette::WindowText, &VelmoraBrand::border);
    column->addWidget(m_divider);

    m_copy = actionButton(QString(), ButtonStyle::plain, &IndicatorActions::onCopy);
    m_copy->setToolTip(QStringLiteral("Copy a message to share with the people on this call"));
    // The button has no text of its own. Its icons and label sit in a layout inside it, so the
    // icon can change along with the wording.
    auto *copyRow = new QHBoxLayout(m_copy);
    copyRow->setContentsMargins(0, 0, 0, 0);
    copyRow->setSpacing(6);
    const QColor secondary = VelmoraBrand::secondary(palette());
    m_copyIcon = new VelmoraIcon(PhosphorGlyph::copy, PhosphorWeight::regular, 13);
    m_copiedIcon = new VelmoraIcon(PhosphorGlyph::check, PhosphorWeight::regular, 13);
    m_copyLabel = text(QString(), 12, QFont::Normal, true, false);
    for (QWidget *part : {static_cast<QWidget *>(m_copyIcon), static_cast<QWidget *>(m_copiedIcon),
                          static_cast<QWidget *>(m_copyLabel)}) {
        // Mouse events pass through each part to the button, so a press on the icon or the words
        // counts as a press on the button.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        copyRow->addWidget(part);
    }
    m_copyIcon->setTint(secondary);
    m_copiedIcon->setTint(secondary);
    copyRow->addStretch();
    column->addWidget(m_copy);
    refresh();
}

void IndicatorConsentCard::refresh()
{
    const IndicatorState &state = this->state();
    m_headingTitle->setText(title(state));
    m_headingSubtitle->setText(subtitle(state));
    m_explanation->setText(explanation(state));
    // A message that is set but empty is treated like an unset one. Hiding the label also removes
    // its space from the column.
    const bool showsMessage = state.message && !state.message->isEmpty();
    m_message->setText(state.message.value_or(QString()));
    m_message->setVisible(showsMessage);
    if (state.needsModel) {
        m_primary->setText(QStringLiteral("Prepare local model"));
        // Setup can be pressed only while `onPrepare` is set. Setting an action emits no
        // `changed()`, so the button follows a later assignment at the next `refresh()`.
        m_primary->setEnabled(bool(m_model.actions.onPrepare));
    } else {
        m_primary->setText(QStringLiteral("Take notes"));
        m_primary->setEnabled(!state.acceptanceBlocked);
    }
    m_divider->setVisible(!state.needsModel);
    m_copy->setVisible(!state.needsModel);
    // Exactly one of the two icons is switched on, the check once the message has been copied.
    m_copyIcon->setVisible(!state.copiedConsent);
    m_copiedIcon->setVisible(state.copiedConsent);
    m_copyLabel->setText(state.copiedConsent ? QStringLiteral("Consent message copied")
                                             : QStringLiteral("Copy consent message"));
    // A push button's size hint counts its own text and icon, not a layout inside it, so the row
    // could be cut off without this minimum. It is taken last because the two wordings differ in
    // width.
    m_copy->setMinimumSize(m_copy->layout()->sizeHint());
}

} // namespace vrell
