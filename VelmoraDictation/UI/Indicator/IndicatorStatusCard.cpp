/*
 * Builds one meeting status card in the constructor, chosen by the mode the model has at that
 * moment; refresh() then copies the state's progress or message into it. The progress bar and the
 * message label exist only on the cards that need them, and refresh() tells by their null pointers
 * what there is to update. The mode is not read from the model again, so a change of mode needs a
 * new card.
 */
#include "IndicatorStatusCard.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace vrell {
namespace {

constexpr int progressSteps = 1000;

} // namespace

std::optional<double> IndicatorStatusCard::determinateProgress(std::optional<double> progress)
{
    // Missing, NaN and infinite progress all count as unknown. The finite test has to come first,
    // because std::clamp would hand NaN back unchanged.
    if (!progress || !std::isfinite(*progress))
        return std::nullopt;
    return std::clamp(*progress, 0.0, 1.0);
}

IndicatorStatusCard::IndicatorStatusCard(IndicatorModel &model, const DisplayAccessibilityOptions &options,
                                         int contentWidth, QWidget *parent)
    : IndicatorCard(model, options, contentWidth, parent)
    , m_mode(model.mode())
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(m_mode == IndicatorMode::meetingFinishing ? 12 : 14);
    switch (m_mode) {
    case IndicatorMode::meetingSetup: {
        column->addWidget(heading(PhosphorGlyph::cpu, QStringLiteral("Preparing the local model"),
                                  QStringLiteral("One-time setup · No recording")));
        // Created without a parent; adding it to the column, which is already installed on the
        // card, makes the card its owner.
        m_progress = new QProgressBar;
        m_progress->setTextVisible(false);
        m_progress->setFixedHeight(8);
        column->addWidget(m_progress);
        column->addWidget(
            text(QStringLiteral("You’ll choose Take notes when setup is ready."), 13, QFont::Normal, true, true));
        // The row belongs to nothing until addLayout() joins it to the column, which also gives
        // its widgets to the card.
        auto *row = new QHBoxLayout;
        row->addStretch();
        QPushButton *cancel = actionButton(QStringLiteral("Cancel setup"), ButtonStyle::standard,
                                           &IndicatorActions::onDecline);
        m_cancelButton = cancel;
        row->addWidget(cancel);
        column->addLayout(row);
        break;
    }
    case IndicatorMode::meetingStarting: {
        column->addWidget(heading(PhosphorGlyph::microphone, QStringLiteral("Starting meeting notes"),
                                  QStringLiteral("Check the system permission prompt")));
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(busyIndicator());
        row->addWidget(text(QStringLiteral("Waiting for capture to be ready…"), 13, QFont::Normal, true, false));
        row->addStretch();
        QPushButton *cancel = actionButton(QStringLiteral("Cancel"), ButtonStyle::standard,
                                           &IndicatorActions::onDecline);
        m_cancelButton = cancel;
        row->addWidget(cancel);
        column->addLayout(row);
        break;
    }
    // No button is offered here, so this branch assigns neither the cancel nor the default button.
    case IndicatorMode::meetingFinishing: {
        column->addWidget(heading(PhosphorGlyph::notebook, QStringLiteral("Finishing your notes"),
                                  QStringLiteral("Recording has stopped")));
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(busyIndicator());
        row->addWidget(text(QStringLiteral("Saving and processing on this Mac…"), 13, QFont::Normal, true, false));
        row->addStretch();
        column->addLayout(row);
        break;
    }
    // Serves meetingError, the one other mode for which IndicatorView builds this card. Its cancel
    // button triggers onDismiss, where the setup and starting cards use onDecline.
    default: {
        column->addWidget(heading(PhosphorGlyph::warningCircle, QStringLiteral("Meeting notes need attention"),
                                  QStringLiteral("No recording is active")));
        // Left empty here; the refresh() at the end of the constructor fills it.
        m_message = text(QString(), 13, QFont::Normal, true, true);
        column->addWidget(m_message);
        auto *row = new QHBoxLayout;
        QPushButton *dismiss = actionButton(QStringLiteral("Dismiss"), ButtonStyle::standard,
                                            &IndicatorActions::onDismiss);
        m_cancelButton = dismiss;
        row->addWidget(dismiss);
        row->addSpacing(8);
        row->addStretch();
        QPushButton *open = actionButton(QStringLiteral("Open meeting notes"), ButtonStyle::prominent,
                                         &IndicatorActions::onPrepare);
        m_defaultButton = open;
        row->addWidget(open);
        column->addLayout(row);
        break;
    }
    }
    // Has to follow the switch, which creates the widgets that refresh() fills.
    refresh();
}

void IndicatorStatusCard::refresh()
{
    if (m_progress) {
        const std::optional<double> value = determinateProgress(state().progress);
        // Tests whether a value is present, not its size: a progress of 0.0 shows an empty bar,
        // not the busy one.
        if (value) {
            m_progress->setRange(0, progressSteps);
            m_progress->setValue(int(std::lround(*value * progressSteps)));
            m_progress->setAccessibleName(QStringLiteral("Model preparation"));
        } else {
            // A range of 0 to 0 puts QProgressBar into its busy display; the next known value
            // restores the real range.
            m_progress->setRange(0, 0);
            m_progress->setAccessibleName(QStringLiteral("Preparing model"));
        }
    }
    // The fallback appears only when there is no message at all; an empty string is shown as it
    // is.
    if (m_message)
        m_message->setText(state().message.value_or(QStringLiteral("Open meeting notes to review what happened.")));
}

} // namespace vrell
