/*
 * Hosts one card on a plate and keeps both in step with the model. A model change reaches
 * modelChanged(), which either refreshes the present card or, when the mode differs from the one
 * it was built for, has rebuild() replace plate and card together. Keys are turned into clicks on
 * the card's own buttons, so keyboard and mouse take the same path.
 */
#include "IndicatorView.h"

#include "IndicatorConsentCard.h"
#include "IndicatorDictationCard.h"
#include "IndicatorMeetingCard.h"
#include "IndicatorStatusCard.h"
#include "IndicatorSurface.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace vrell {

IndicatorView::IndicatorView(IndicatorModel &model, const DisplayAccessibilityOptions &options, int width,
                             QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_options(options)
    , m_width(width)
    , m_layout(new QVBoxLayout(this))
    , m_mode(model.mode())
{
    m_layout->setContentsMargins(outerPadding, outerPadding, outerPadding, outerPadding);
    setFont(IndicatorCard::font(13, QFont::Normal));
    setFocusPolicy(Qt::StrongFocus);
    // Sets m_card, which modelChanged() uses without a null check, so it comes before the
    // connection.
    rebuild();
    connect(&m_model, &IndicatorModel::changed, this, &IndicatorView::modelChanged);
}

void IndicatorView::modelChanged()
{
    if (m_model.mode() != m_mode) {
        // Stored first, because rebuild() picks the card, padding and corner radius from m_mode.
        m_mode = m_model.mode();
        rebuild();
    } else {
        m_card->refresh();
    }
}

void IndicatorView::rebuild()
{
    // Takes the old card with it, as a child of the plate, so m_card is stale until the switch
    // below assigns it. On the first call the pointer is null and nothing is deleted.
    delete m_surface;
    m_surface = new IndicatorSurface(cornerRadius(m_mode), m_options);
    auto *inner = new QVBoxLayout(m_surface);
    const int padding = IndicatorView::padding(m_mode);
    inner->setContentsMargins(padding, padding, padding, padding);
    // A meeting card in a 440 wide view gets 440 - 2 * (4 + 18) = 396.
    const int contentWidth = m_width - 2 * (outerPadding + padding);
    switch (m_mode) {
    case IndicatorMode::recording:
    case IndicatorMode::transcribing:
    case IndicatorMode::hint:
        m_card = new IndicatorDictationCard(m_model, m_options, contentWidth);
        break;
    case IndicatorMode::meetingConsent:
        m_card = new IndicatorConsentCard(m_model, m_options, contentWidth);
        break;
    case IndicatorMode::meeting:
        m_card = new IndicatorMeetingCard(m_model, m_options, contentWidth);
        break;
    case IndicatorMode::meetingSetup:
    case IndicatorMode::meetingStarting:
    case IndicatorMode::meetingFinishing:
    case IndicatorMode::meetingError:
        m_card = new IndicatorStatusCard(m_model, m_options, contentWidth);
        break;
    }
    inner->addWidget(m_card);
    m_layout->addWidget(m_surface);
}

void IndicatorView::keyPressEvent(QKeyEvent *event)
{
    QAbstractButton *target = nullptr;
    // The keypad's Enter key carries the keypad modifier, so that one is masked out for the
    // default button; with another modifier held, Return finds no target.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        target = m_card->cancelButton();
    else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
             && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
        target = m_card->defaultButton();
    else if (event->key() == Qt::Key_Period && event->modifiers() == Qt::ControlModifier && isMeetingMode(m_mode))
        target = m_card->stopButton();
    // isVisibleTo() asks whether the button is hidden within this view, whether or not the window
    // itself is on screen.
    if (target && target->isVisibleTo(this) && target->isEnabled()) {
        // The click could change the mode and delete the card, so `target` is not touched
        // afterwards.
        target->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vrell
