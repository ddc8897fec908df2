/*
 * Shows one meeting's notes, from the offer to the finishing stage, as a card of sections that are
 * built once and then shown or hidden. The constructor creates the widgets, many without text, and
 * refresh() fills them from the coordinator, whose phase decides which section is up. Buttons act
 * on the coordinator, not on the widgets, so their effect appears with the next refresh(). The
 * consent buttons exist twice, in a one-line and a stacked arrangement, and both copies have to be
 * kept equal.
 */
#include "LiveMeetingCard.h"

#include "FirstFittingStack.h"
#include "MeetingNotesCoordinating.h"
#include "MeetingPresentation.h"
#include "MeetingViewParts.h"
#include "TextClipboard.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/VelmoraLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace vrell {
namespace {

using Phase = MeetingCoordinatorPhase;

// Progress bars count in thousandths.
constexpr int barScale = 1000;

// A width of 0 sets no fixed width and leaves the bar to its layout.
QProgressBar *bar(int width)
{
    auto *progress = new QProgressBar;
    progress->setRange(0, barScale);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    if (width > 0)
        progress->setFixedWidth(width);
    return progress;
}

void setShown(QWidget *widget, bool shown)
{
    // isHidden() reports the widget's own state, whereas isVisible() would also be false while the
    // card itself is off screen. The two flags are opposites, so being equal means the widget has
    // to change.
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

} // namespace

QString LiveMeetingCard::liveTitle(const MeetingNotesCoordinating &coordinator)
{
    // An offer without a title of its own gets the general question; the idle phase gives an empty
    // title.
    switch (coordinator.phase()) {
    case Phase::offered:
        return coordinator.pendingConsentTitle().value_or(QStringLiteral("Take meeting notes?"));
    case Phase::preparing:
        return coordinator.preparingModels() ? QStringLiteral("Preparing meeting model\u2026")
                                             : QStringLiteral("Starting meeting notes\u2026");
    case Phase::recording:
        return coordinator.microphoneOnly() ? QStringLiteral("Recording microphone")
                                            : QStringLiteral("Recording meeting");
    case Phase::finishing:
        return QStringLiteral("Finishing notes\u2026");
    case Phase::idle:
        break;
    }
    return {};
}

// Maps a level to the range 0 to 1 for a bar: 0.25 stays, 1.7 becomes 1, and negative, infinite or
// NaN levels become 0. The finite test comes first because NaN would slip through the comparison
// and has no usable integer value for the bar.
double LiveMeetingCard::meterValue(float level)
{
    if (!std::isfinite(level) || level <= 0)
        return 0;
    return std::min(double(level), 1.0);
}

double LiveMeetingCard::progressValue(double progress)
{
    // std::clamp would hand NaN back unchanged, so it is caught before.
    if (!std::isfinite(progress))
        return 0;
    return std::clamp(progress, 0.0, 1.0);
}

void LiveMeetingCard::setIncreasedContrast(bool increasedContrast)
{
    // Stored before the restyling, because the highlight colour set in buildMeter() is computed
    // from this flag.
    m_increasedContrast = increasedContrast;
    for (QProgressBar *meter : m_meters)
        VelmoraBrand::restyle(*meter);
}

LiveMeetingCard::LiveMeetingCard(MeetingNotesCoordinating &coordinator, TextClipboard &clipboard,
                                 bool increasedContrast, QWidget *parent)
    : QWidget(parent)
    , m_coordinator(coordinator)
    , m_clipboard(clipboard)
    , m_increasedContrast(increasedContrast)
{
    using namespace MeetingViewParts;
    setAutoFillBackground(true);
    VelmoraBrand::deriveRole(*this, QPalette::Window, &VelmoraBrand::surface);
    const QFont caption = VelmoraBrand::font(VelmoraBrand::TextStyle::caption2);
    const QFont callout = VelmoraBrand::font(VelmoraBrand::TextStyle::callout);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 12, 18, 12);
    column->setSpacing(12);

    // Header row.
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    // The spinner, microphone and notebook share the start of the header. refresh() shows at most
    // one of them: the spinner while preparing or finishing, the microphone while recording, the
    // notebook for an offer.
    m_spinner = MeetingViewParts::spinner(24);
    header->addWidget(m_spinner);
    m_microphone = new VelmoraIcon(PhosphorGlyph::microphone, PhosphorWeight::regular, 16);
    m_microphone->setTint(Qt::red);
    header->addWidget(m_microphone);
    m_notebook = new VelmoraIcon(PhosphorGlyph::notebook, PhosphorWeight::regular, 16);
    m_notebook->setTint(VelmoraBrand::accent());
    header->addWidget(m_notebook);
    QFont titleFont = callout;
    titleFont.setWeight(QFont::DemiBold);
    m_title = plainLabel(QString(), titleFont);
    header->addWidget(m_title, 1);
    QFont clock = VelmoraBrand::font(VelmoraBrand::TextStyle::body);
    // Digits of equal width keep the title beside the clock from shifting as the seconds change.
    MeetingViewParts::useTabularDigits(clock);
    clock.setWeight(QFont::Medium);
    m_elapsed = plainLabel(QString(), clock);
    header->addWidget(m_elapsed);
    m_stop = new QPushButton(glyphIcon(PhosphorGlyph::stopCircle, Qt::white), QStringLiteral("Stop"));
    VelmoraBrand::makeProminent(*m_stop, QColor(Qt::red).darker(115));
    m_stop->setAccessibleName(QStringLiteral("Stop taking meeting notes"));
    connect(m_stop, &QPushButton::clicked, this, [this] { m_coordinator.stop(); });
    header->addWidget(m_stop);
    column->addLayout(header);

    // Offered.
    m_offered = new QWidget;
    auto *offered = new QVBoxLayout(m_offered);
    offered->setContentsMargins(0, 0, 0, 0);
    offered->setSpacing(12);
    m_explanation = secondaryLabel(QString(), callout);
    m_explanation->setWordWrap(true);
    offered->addWidget(m_explanation);
    m_consent = new FirstFittingStack;
    // The one-line arrangement goes first, since the stack takes the first that fits and falls
    // back to the last. The row index equals the arrangement's position, which shownArrangement()
    // relies on.
    m_consent->addArrangement(buildConsentArrangement(m_rows[0], false));
    m_consent->addArrangement(buildConsentArrangement(m_rows[1], true));
    offered->addWidget(m_consent);
    m_setupHint = new QWidget;
    auto *hint = new QHBoxLayout(m_setupHint);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(8);
    auto *info = new VelmoraIcon(PhosphorGlyph::info, PhosphorWeight::regular, 16);
    info->setSecondaryStyle();
    hint->addWidget(info, 0, Qt::AlignTop);
    auto *hintText = new QVBoxLayout;
    hintText->setSpacing(5);
    hintText->addWidget(secondaryLabel(QStringLiteral("Local recognition needs to be prepared first."), caption));
    m_openSetup = MeetingViewParts::linkButton(QStringLiteral("Open model setup"));
    connect(m_openSetup, &QPushButton::clicked, this, &LiveMeetingCard::openModelSetupRequested);
    hintText->addWidget(m_openSetup, 0, Qt::AlignLeft);
    hint->addLayout(hintText, 1);
    offered->addWidget(m_setupHint);
    m_blocked = secondaryLabel(QString(), caption);
    m_blocked->setWordWrap(true);
    offered->addWidget(m_blocked);
    column->addWidget(m_offered);

    // Preparing.
    m_preparing = new QWidget;
    auto *preparing = new QVBoxLayout(m_preparing);
    preparing->setContentsMargins(0, 0, 0, 0);
    preparing->setSpacing(12);
    m_preparingText = secondaryLabel(QString(), caption);
    m_preparingText->setWordWrap(true);
    preparing->addWidget(m_preparingText);
    // Without a fixed width this bar fills the section, unlike the 72-pixel meters.
    m_preparationProgress = bar(0);
    m_preparationProgress->setAccessibleName(QStringLiteral("Meeting model preparation"));
    preparing->addWidget(m_preparationProgress);
    // Left without text, because refresh() words it according to what would be cancelled.
    m_cancel = new QPushButton;
    connect(m_cancel, &QPushButton::clicked, this, &LiveMeetingCard::cancelSetup);
    preparing->addWidget(m_cancel, 0, Qt::AlignLeft);
    column->addWidget(m_preparing);

    // Recording.
    m_recording = new QWidget;
    auto *recording = new QVBoxLayout(m_recording);
    recording->setContentsMargins(0, 0, 0, 0);
    recording->setSpacing(12);
    auto *meters = new QHBoxLayout;
    meters->setSpacing(20);
    meters->addWidget(buildMeter(0));
    meters->addWidget(buildMeter(1));
    meters->addStretch(1);
    recording->addLayout(meters);
    m_paused = new QWidget;
    auto *paused = new QHBoxLayout(m_paused);
    paused->setContentsMargins(0, 0, 0, 0);
    auto *pauseIcon = new VelmoraIcon(PhosphorGlyph::pauseCircle, PhosphorWeight::regular, 16);
    pauseIcon->setSecondaryStyle();
    paused->addWidget(pauseIcon);
    m_pausedText = secondaryLabel(QString(), caption);
    paused->addWidget(m_pausedText, 1);
    recording->addWidget(m_paused);
    column->addWidget(m_recording);

    // Placed outside the sections, so a status message can appear in whatever phase the
    // coordinator reports.
    m_status = secondaryLabel(QString(), caption);
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    // Has to come last: it touches the widgets of every section, including both consent rows and
    // both meters.
    refresh();
}

// Creates one set of consent buttons and stores it in the given row. Both sets are wired to the
// same handlers, so it makes no difference which one is on display. The copy and accept buttons
// get their text from refresh(), as it depends on the coordinator.
QWidget *LiveMeetingCard::buildConsentArrangement(ConsentRow &row, bool stacked)
{
    auto *box = new QWidget;
    row.copy = new QPushButton;
    row.copy->setFlat(true);
    connect(row.copy, &QPushButton::clicked, this, &LiveMeetingCard::copyConsentMessage);
    row.decline = new QPushButton(QStringLiteral("Not now"));
    connect(row.decline, &QPushButton::clicked, this, [this] { m_coordinator.declineConsent(); });
    row.accept = new QPushButton;
    VelmoraBrand::makeProminent(*row.accept, VelmoraBrand::accent());
    connect(row.accept, &QPushButton::clicked, this, &LiveMeetingCard::accept);
    auto *decisions = new QHBoxLayout;
    decisions->addWidget(row.decline);
    decisions->addWidget(row.accept);
    if (!stacked) {
        auto *line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(row.copy);
        // The fixed gap counts towards the preferred width, so the stack switches to the stacked
        // form before the copy button and the decisions come closer than this.
        line->addSpacing(16);
        line->addStretch(1);
        line->addLayout(decisions);
    } else {
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(10);
        lines->addWidget(row.copy, 0, Qt::AlignLeft);
        auto *right = new QHBoxLayout;
        right->addStretch(1);
        right->addLayout(decisions);
        lines->addLayout(right);
    }
    return box;
}

// Index 0 is the user's microphone and index 1 the Mac audio. Label and bar share a box, so hiding
// that box removes the whole meter.
QWidget *LiveMeetingCard::buildMeter(int index)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_meterLabels[index] = MeetingViewParts::secondaryLabel(QString(),
                                                            VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    m_meterLabels[index]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_meterLabels[index]);
    m_meters[index] = bar(72);
    // The function reads the contrast flag through the card instead of copying it, so a later
    // setIncreasedContrast() takes effect when the bar is restyled.
    VelmoraBrand::deriveRole(*m_meters[index], QPalette::Highlight, [this](const QPalette &palette) {
        return m_increasedContrast ? VelmoraBrand::primary(palette) : VelmoraBrand::accent();
    });
    row->addWidget(m_meters[index]);
    m_meterBoxes[index] = box;
    return box;
}

// The button accessors go through this index to return the copy on display. The lower bound turns
// the stack's -1 for no arrangement into a valid row.
int LiveMeetingCard::shownArrangement() const
{
    return std::max(0, m_consent->currentIndex());
}

QPushButton *LiveMeetingCard::copyButton() const
{
    return m_rows[shownArrangement()].copy;
}

QPushButton *LiveMeetingCard::declineButton() const
{
    return m_rows[shownArrangement()].decline;
}

QPushButton *LiveMeetingCard::acceptButton() const
{
    return m_rows[shownArrangement()].accept;
}

// Brings the widgets in line with the coordinator and can be repeated freely, as it keeps no state
// of its own between calls. Texts in hidden sections are updated as well, so a section is current
// when its phase begins.
void LiveMeetingCard::refresh()
{
    const Phase phase = m_coordinator.phase();
    const bool offered = phase == Phase::offered;
    const bool preparing = phase == Phase::preparing;
    const bool recording = phase == Phase::recording;

    setShown(m_spinner, preparing || phase == Phase::finishing);
    setShown(m_microphone, recording);
    setShown(m_notebook, offered);
    const QString title = liveTitle(m_coordinator);
    // The two-line limit is applied again with each new text; an unchanged title skips both steps.
    if (m_title->text() != title) {
        m_title->setText(title);
        MeetingViewParts::limitLines(*m_title, 2);
    }
    setShown(m_elapsed, recording);
    m_elapsed->setText(MeetingPresentation::duration(m_coordinator.elapsed()));
    setShown(m_stop, recording);

    setShown(m_offered, offered);
    m_explanation->setText(m_coordinator.microphoneOnly()
                               ? QStringLiteral("Only your microphone will be recorded. Let everyone know before you "
                                                "start. Nothing is captured until you choose Take notes.")
                               : QStringLiteral("Your microphone and Mac audio will be recorded. Let everyone know "
                                                "before you start. Nothing is captured until you choose Take notes."));
    const bool copied = m_coordinator.consentMessageCopied();
    const bool ready = m_coordinator.modelReady();
    const bool blocked = m_coordinator.consentBlockedReason().has_value();
    // The row not on display is updated too, because a resize can bring it up without a refresh().
    for (ConsentRow &row : m_rows) {
        row.copy->setText(copied ? QStringLiteral("Consent message copied") : QStringLiteral("Copy consent message"));
        row.copy->setIcon(MeetingViewParts::glyphIcon(copied ? PhosphorGlyph::checkCircle : PhosphorGlyph::copy,
                                                      VelmoraBrand::primary(palette())));
        // The wording follows the same modelReady() test as accept(), so the button says what a
        // press will do.
        row.accept->setText(ready ? QStringLiteral("Take notes") : QStringLiteral("Prepare model\u2026"));
        row.accept->setEnabled(!blocked);
    }
    setShown(m_setupHint, !ready);
    setShown(m_blocked, blocked);
    m_blocked->setText(m_coordinator.consentBlockedReason().value_or(QString()));

    setShown(m_preparing, preparing);
    const bool preparingModels = m_coordinator.preparingModels();
    m_preparingText->setText(preparingModels
                                 ? QStringLiteral("No audio is being recorded. When setup finishes, choose Take "
                                                  "notes to begin.")
                                 : QStringLiteral("Checking audio access. Recording begins only after access is "
                                                  "granted."));
    const std::optional<double> progress = m_coordinator.modelProgress();
    // The bar needs a known progress as well as a model setup under way; otherwise it is hidden
    // and its value falls back to 0.
    setShown(m_preparationProgress, preparingModels && progress.has_value());
    // A progress of 0.456 becomes 456 of the bar's 1000 steps.
    m_preparationProgress->setValue(int(std::lround(progressValue(progress.value_or(0)) * barScale)));
    m_cancel->setText(preparingModels ? QStringLiteral("Cancel setup") : QStringLiteral("Cancel"));

    setShown(m_recording, recording);
    const bool paused = m_coordinator.micPausedForDictation();
    m_meterLabels[0]->setText(paused ? QStringLiteral("You \u00B7 paused") : QStringLiteral("You"));
    // A pause forces the meter to zero, whatever level the coordinator still reports.
    m_meters[0]->setValue(int(std::lround(meterValue(paused ? 0 : m_coordinator.micLevel()) * barScale)));
    m_meterLabels[1]->setText(QStringLiteral("Mac audio"));
    m_meters[1]->setValue(int(std::lround(meterValue(m_coordinator.systemLevel()) * barScale)));
    // Runs after the labels are set, since the spoken name is made from them and thus includes the
    // pause.
    for (int index = 0; index < 2; ++index)
        m_meters[index]->setAccessibleName(QStringLiteral("%1 audio level").arg(m_meterLabels[index]->text()));
    setShown(m_meterBoxes[1], !m_coordinator.microphoneOnly());
    // Sits inside the recording section, so a pause reported in another phase stays out of sight.
    setShown(m_paused, paused);
    m_pausedText->setText(m_coordinator.microphoneOnly()
                              ? QStringLiteral("Meeting microphone paused for dictation.")
                              : QStringLiteral("Microphone paused for dictation. Mac audio continues."));

    const std::optional<QString> status = m_coordinator.statusMessage();
    setShown(m_status, status.has_value());
    m_status->setText(status.value_or(QString()));
}

// Does nothing for an invalidated or unauthorized coordinator. The message is marked as copied
// only after the clipboard has accepted it, so a failed copy leaves the button's wording as it
// was.
void LiveMeetingCard::copyConsentMessage()
{
    if (m_coordinator.invalidated() || !m_coordinator.isAuthorized())
        return;
    if (!m_clipboard.copy(consentMessage))
        return;
    m_coordinator.markConsentMessageCopied();
}

// Without a ready model the press starts preparation and does not accept the offer, so consent
// still takes a press of its own once the model is ready.
void LiveMeetingCard::accept()
{
    if (m_coordinator.modelReady())
        m_coordinator.acceptConsent();
    else
        m_coordinator.prepareModels();
}

void LiveMeetingCard::cancelSetup()
{
    // The cancel button serves both kinds of preparation. Cancelling a model setup also declines
    // the offer that led to it; when notes are already starting, there is no setup to cancel and
    // the start is ended with stop().
    if (m_coordinator.preparingModels()) {
        m_coordinator.cancelPreparation();
        m_coordinator.declineConsent();
    } else {
        m_coordinator.stop();
    }
}

} // namespace vrell
