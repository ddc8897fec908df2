/*
 * Lays out the setup sheet once and then redraws it from outside state. The coordinator, the
 * settings and the permission model each signal a change, and refresh reads all of them to set
 * texts, visibility and enabled states; button handlers change that state rather than the widgets.
 * A preparation is tracked by an id from prepareModels to preparationEnded, which turns its
 * outcome into a message. Hiding ends the current appearance: disappear stops the polling and
 * retires the permission model, and showEvent builds a new one.
 */
#include "MeetingSetupView.h"

#include "LiveMeetingCard.h"

#include "MeetingNotesCoordinating.h"
#include "MeetingViewParts.h"
#include "Meetings/SpeakerSeparationAvailability.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/DefaultButton.h"
#include "UI/Brand/MnemonicText.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

namespace vrell {
namespace {

using namespace MeetingViewParts;

// The block takes the row's spare width, which pushes the controls added after it to the right
// edge. detailLabel hands back the lower label for rows whose text refresh rewrites; the block's
// widget tree still owns it.
QWidget *description(const QString &title, const QString &detail, QLabel **detailLabel = nullptr)
{
    auto *block = new QWidget;
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QFont body = VelmoraBrand::font(VelmoraBrand::TextStyle::body);
    body.setWeight(QFont::Medium);
    column->addWidget(plainLabel(title, body));
    QLabel *text = secondaryLabel(detail, VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    text->setWordWrap(true);
    column->addWidget(text);
    if (detailLabel)
        *detailLabel = text;
    return block;
}

VelmoraLabel *readyLabel()
{
    auto *ready = new VelmoraLabel(QStringLiteral("Ready"), PhosphorGlyph::checkCircle, PhosphorWeight::regular);
    ready->setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    makeSecondary(*ready);
    return ready;
}

// With auto-default off, a focused row button in a dialog does not take over Return; the
// constructor makes m_done the default button instead.
QPushButton *rowButton(const QString &title)
{
    auto *button = new QPushButton(MnemonicText::literal(title));
    button->setAutoDefault(false);
    return button;
}

QProgressBar *smallSpinner()
{
    QProgressBar *busy = spinner(40);
    return busy;
}

QHBoxLayout *controlRow(QWidget *row)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

} // namespace

MeetingSetupView::MeetingSetupView(MeetingNotesCoordinating &coordinator, SettingsStore &settings,
                                   std::function<bool()> isAuthorized, std::function<void()> onFinished,
                                   MeetingSetupServices services, QWidget *parent)
    : QWidget(parent)
    , m_coordinator(coordinator)
    , m_settings(settings)
    , m_isAuthorized(std::move(isAuthorized))
    , m_onFinished(std::move(onFinished))
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("meetingSetupView"));
    setFixedSize(600, 640);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // Child widgets inherit this palette, so controls that paint with the highlight colour take
    // the accent.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, VelmoraBrand::accent());
    setPalette(tinted);

    // Made before the signals below are connected and before refresh runs, because both read the
    // model.
    m_access = makeAccess();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(divider());
    column->addWidget(buildContent(), 1);
    column->addWidget(divider());
    column->addWidget(buildFooter());

    // The coordinator reports only that something changed. A tracked preparation that no longer
    // runs has therefore ended, and its message must be set before the redraw shows it.
    connect(&m_coordinator, &MeetingNotesCoordinating::changed, this, [this] {
        if (m_preparationID && !m_coordinator.preparingModels())
            preparationEnded(*m_preparationID);
        refresh();
    });
    connect(&m_settings, &SettingsStore::changed, this, &MeetingSetupView::refresh);
    // Changes made in the desktop's settings show within about a second.
    m_permissionRefresh.setInterval(1000);
    m_permissionRefresh.setTimerType(Qt::PreciseTimer);
    // The handler looks up m_access at each tick, so the timer keeps working after showEvent puts
    // a new model there. Ticks during a slow reading fold into one further reading inside the
    // model.
    connect(&m_permissionRefresh, &QTimer::timeout, this, [this] { m_access->refreshPermissions(); });
    m_permissionRefresh.start();

    auto *cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while the focus is on the sheet or one of its children, not elsewhere in the
    // same window.
    cancel->setContext(Qt::WidgetWithChildrenShortcut);
    connect(cancel, &QShortcut::activated, this, &MeetingSetupView::notNow);
    makeDefaultButton(*this, *m_done);
    refresh();
}

// The permission model is a child and is deleted only by the QObject base, after this class's own
// members are gone. It is disconnected and switched off here, while refresh's data still exists.
MeetingSetupView::~MeetingSetupView()
{
    disappear();
}

// The model starts reading in its constructor, before this connection exists. An answer given at
// once is not signalled here, so callers must run refresh afterwards, as the constructor and
// showEvent do.
MeetingSetupModel *MeetingSetupView::makeAccess()
{
    auto *access = new MeetingSetupModel(m_settings, m_isAuthorized, m_services.access, this);
    connect(access, &MeetingSetupModel::changed, this, &MeetingSetupView::refresh);
    return access;
}

QWidget *MeetingSetupView::buildHeader()
{
    auto *header = new QWidget;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    QFont title = VelmoraBrand::font(VelmoraBrand::TextStyle::title2);
    title.setWeight(QFont::DemiBold);
    column->addWidget(plainLabel(QStringLiteral("Set up meeting notes"), title));
    QLabel *subtitle = secondaryLabel(QStringLiteral("Choose what Vrell can use. Each permission is yours to approve, "
                                                     "and every meeting asks before recording."),
                                      VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    return header;
}

QWidget *MeetingSetupView::buildContent()
{
    auto *scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(22);

    m_enable = new QCheckBox(QStringLiteral("Enable meeting notes"));
    // toggled also fires when code changes the box, which is why refresh blocks its signals while
    // it sets the stored value.
    connect(m_enable, &QCheckBox::toggled, this, &MeetingSetupView::setMeetingNotesEnabled);
    column->addWidget(m_enable);
    QLabel *privacy = secondaryLabel(QStringLiteral("Audio, transcripts and notes stay on this Mac. You can keep "
                                                    "using dictation without enabling meetings."),
                                     VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    privacy->setWordWrap(true);
    column->addWidget(privacy);

    auto *first = new QVBoxLayout;
    first->setSpacing(16);
    first->addWidget(permissionRow(MeetingSetupPermission::microphone,
                                   QStringLiteral("Vrell shares microphone access with dictation, so existing "
                                                  "permission carries over. Choose the input in Dictation \u2192 "
                                                  "Microphone.")));
    first->addWidget(divider());
    first->addWidget(recognitionRow());
    m_progress = new QProgressBar;
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    first->addWidget(m_progress);
    first->addWidget(divider());
    first->addWidget(description(QStringLiteral("Mac audio"),
                                 QStringLiteral("macOS asks for access when you accept your first recording with Mac "
                                                "audio. Opening setup does not test or capture audio. "
                                                "Microphone-only meetings are also available.")));
    column->addLayout(first);

    auto *second = new QVBoxLayout;
    second->setSpacing(16);
    second->addWidget(
        plainLabel(QStringLiteral("Optional connections"), VelmoraBrand::font(VelmoraBrand::TextStyle::headline)));
    second->addWidget(permissionRow(
        MeetingSetupPermission::calendar,
        QStringLiteral("Link a meeting to an event. Vrell reads events only when you choose Link Calendar.")));
    second->addWidget(divider());
    second->addWidget(permissionRow(
        MeetingSetupPermission::reminders,
        QStringLiteral("Save action items to a list you choose. Allowing access does not create reminders.")));
    second->addWidget(divider());
    second->addWidget(languageModelRow());
    column->addLayout(second);

    m_message = secondaryLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    column->addStretch(1);
    scroller->setWidget(page);
    return scroller;
}

// Builds the spinner, the ready label and the button side by side; refreshPermissionRow later
// shows one of them. The button has no text until then.
QWidget *MeetingSetupView::permissionRow(MeetingSetupPermission permission, const QString &detail)
{
    auto *row = new QWidget;
    QHBoxLayout *layout = controlRow(row);
    layout->addWidget(description(MeetingSetupPermissions::title(permission), detail), 1);
    PermissionRow parts;
    parts.spinner = smallSpinner();
    parts.ready = readyLabel();
    parts.action = rowButton(QString());
    // The button's text changes with the status, while its object name keeps the permission's
    // title.
    parts.action->setObjectName(MeetingSetupPermissions::title(permission));
    // m_access is read at the click rather than captured, so the button reaches the current model
    // after a replacement.
    connect(parts.action, &QPushButton::clicked, this, [this, permission] { m_access->requestAccess(permission); });
    layout->addWidget(parts.spinner, 0, Qt::AlignTop);
    layout->addWidget(parts.ready, 0, Qt::AlignTop);
    layout->addWidget(parts.action, 0, Qt::AlignTop);
    // The refresh and the accessors look rows up with at(), so each permission in
    // MeetingSetupPermissions::all needs a row before the first refresh.
    m_rows[permission] = parts;
    return row;
}

// The detail text starts empty and is written by refresh through m_recognitionDetail. Cancel, the
// ready label and Prepare share one place, as only one of them shows at a time.
QWidget *MeetingSetupView::recognitionRow()
{
    auto *row = new QWidget;
    QHBoxLayout *layout = controlRow(row);
    layout->addWidget(description(QStringLiteral("Local recognition"), QString(), &m_recognitionDetail), 1);
    layout->addSpacing(8);
    m_cancel = rowButton(QStringLiteral("Cancel"));
    connect(m_cancel, &QPushButton::clicked, this, &MeetingSetupView::cancelSetup);
    m_recognitionReady = readyLabel();
    m_prepare = rowButton(QStringLiteral("Prepare"));
    connect(m_prepare, &QPushButton::clicked, this, &MeetingSetupView::prepareModels);
    layout->addWidget(m_cancel, 0, Qt::AlignTop);
    layout->addWidget(m_recognitionReady, 0, Qt::AlignTop);
    layout->addWidget(m_prepare, 0, Qt::AlignTop);
    return row;
}

QWidget *MeetingSetupView::languageModelRow()
{
    auto *block = new QWidget;
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    auto *row = new QWidget;
    QHBoxLayout *layout = controlRow(row);
    layout->addWidget(description(QStringLiteral("Apple Intelligence"), QString(), &m_languageModelDetail), 1);
    m_openSystemSettings = rowButton(QStringLiteral("Open System Settings"));
    // This desktop's settings hold nothing of the language model: it comes
    // with the models the sheet prepares.
    connect(m_openSystemSettings, &QPushButton::clicked, this, &MeetingSetupView::prepareModels);
    layout->addWidget(m_openSystemSettings, 0, Qt::AlignTop);
    // While the model downloads, the row shows that download and its own cancel.
    m_languageModelCancel = rowButton(QStringLiteral("Cancel"));
    m_languageModelCancel->setAccessibleName(QStringLiteral("Cancel language model download"));
    // This cancels the language model download alone, while the Cancel of the recognition row goes
    // through cancelSetup.
    connect(m_languageModelCancel, &QPushButton::clicked, this,
            [this] { m_coordinator.cancelLanguageModelDownload(); });
    layout->addWidget(m_languageModelCancel, 0, Qt::AlignTop);
    stack->addWidget(row);
    m_languageModelProgress = new QProgressBar;
    m_languageModelProgress->setTextVisible(false);
    m_languageModelProgress->setFixedHeight(6);
    // Thousandths give the bar finer steps than whole percents; refresh multiplies the fraction by
    // the same 1000.
    m_languageModelProgress->setRange(0, 1000);
    m_languageModelProgress->setAccessibleName(QStringLiteral("Language model download"));
    stack->addWidget(m_languageModelProgress);
    return block;
}

QWidget *MeetingSetupView::buildFooter()
{
    auto *footer = new QWidget;
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 20, 20, 20);
    m_notNow = rowButton(QStringLiteral("Not now"));
    connect(m_notNow, &QPushButton::clicked, this, &MeetingSetupView::notNow);
    row->addWidget(m_notNow);
    row->addStretch(1);
    row->addWidget(secondaryLabel(QStringLiteral("You can reopen setup from Meeting notes."),
                                  VelmoraBrand::font(VelmoraBrand::TextStyle::caption2)));
    // Left without text because refresh picks "Done" or "Finish later" from isReady.
    m_done = rowButton(QString());
    VelmoraBrand::makeProminent(*m_done, VelmoraBrand::accent());
    connect(m_done, &QPushButton::clicked, this, &MeetingSetupView::finish);
    row->addWidget(m_done);
    return footer;
}

QPushButton *MeetingSetupView::permissionButton(MeetingSetupPermission permission) const
{
    return m_rows.at(permission).action;
}

VelmoraLabel *MeetingSetupView::permissionReady(MeetingSetupPermission permission) const
{
    return m_rows.at(permission).ready;
}

QProgressBar *MeetingSetupView::permissionSpinner(MeetingSetupPermission permission) const
{
    return m_rows.at(permission).spinner;
}

// Calendar, reminders and the language model are optional and don't count. A microphone status not
// read yet is an empty optional, which never equals Granted, so the answer is then false.
bool MeetingSetupView::isReady() const
{
    return m_settings.meetingNotesEnabled() && m_coordinator.modelReady()
        && m_access->status(MeetingSetupPermission::microphone) == PermissionStatus::Granted;
}

// Redraws everything from the current state and changes none of it, so it can run on any signal
// and any number of times. Handlers call it after their change, not before.
void MeetingSetupView::refresh()
{
    const bool busy = m_coordinator.isBusy() || m_access->requesting().has_value();
    {
        // Without the blocker, setChecked would emit toggled and send the value just read back to
        // the coordinator as if the user had clicked.
        const QSignalBlocker quiet(m_enable);
        m_enable->setChecked(m_settings.meetingNotesEnabled());
    }
    m_enable->setEnabled(!busy);
    for (const MeetingSetupPermission permission : MeetingSetupPermissions::all)
        refreshPermissionRow(permission);

    const bool preparing = m_coordinator.preparingModels();
    const bool ready = m_coordinator.modelReady();
    // The three conditions exclude each other: preparing shows Cancel, a ready model the label,
    // and anything else Prepare.
    m_cancel->setVisible(preparing);
    m_recognitionReady->setVisible(!preparing && ready);
    m_prepare->setVisible(!preparing && !ready);
    m_prepare->setEnabled(m_settings.meetingNotesEnabled() && !busy);
    m_progress->setVisible(preparing);
    if (const std::optional<double> progress = m_coordinator.modelProgress()) {
        // A value that is not finite becomes 0, since clamp cannot bring NaN into range. Others
        // are limited to 0 to 1: 0.375 sets the bar to 375 and 1.2 to 1000.
        const double fraction = std::isfinite(*progress) ? std::clamp(*progress, 0.0, 1.0) : 0.0;
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(std::lround(fraction * 1000)));
        // Lifts the narrow limit that the branch below sets, or the bar would stay 40 wide once
        // progress is known.
        m_progress->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        // Equal limits of 0 put a QProgressBar in its busy state, used while there is no figure to
        // show.
        m_progress->setRange(0, 0);
        m_progress->setMaximumWidth(40);
    }

    // The service function may be absent. That counts as available, just like a function that
    // returns no reason.
    const std::optional<QString> unavailable = m_services.languageModelUnavailable
        ? m_services.languageModelUnavailable()
        : std::nullopt;
    m_languageModelDetail->setText(
        unavailable.value_or(QStringLiteral("Ready for local summaries and meeting coaching.")));
    const std::optional<double> download = m_coordinator.languageModelProgress();
    // A running download hides this button, so the row offers either a start or a cancel, not
    // both.
    m_openSystemSettings->setVisible(unavailable.has_value() && !download);
    m_openSystemSettings->setEnabled(!busy);
    m_languageModelCancel->setVisible(download.has_value());
    m_languageModelProgress->setVisible(download.has_value());
    if (download)
        m_languageModelProgress->setValue(int(std::lround(LiveMeetingCard::progressValue(*download) * 1000)));

    // A permission refusal goes before the preparation's message. That message is only covered: it
    // shows again once the next access request clears the refusal.
    const std::optional<QString> message = m_access->message() ? m_access->message() : m_preparationMessage;
    m_message->setText(message.value_or(QString()));
    m_message->setVisible(message.has_value());
    // Said once: a preparation this sheet ran says it in its message already.
    const std::optional<QString> separationUnavailable = m_settings.meetingDiarization() && !preparing
        ? SpeakerSeparationAvailability::unavailableMessage(m_coordinator.statusMessage())
        : std::nullopt;
    const bool saysSeparation = separationUnavailable && !(message && message->contains(*separationUnavailable));
    // The separation note extends only the ready text; without a ready model the row speaks of
    // preparation alone.
    m_recognitionDetail->setText(ready ? QStringLiteral("Ready on this Mac.")
                                         + (saysSeparation ? QStringLiteral(" ") + *separationUnavailable : QString())
                                       : QStringLiteral("Prepare the voice model before your first meeting. Missing "
                                                        "files download only when you choose Prepare."));

    m_done->setText(isReady() ? QStringLiteral("Done") : QStringLiteral("Finish later"));
    m_done->setEnabled(!busy);
}

// Shows exactly one of spinner, ready label and button. A status not read yet is treated as
// undetermined, so the button then says "Allow".
void MeetingSetupView::refreshPermissionRow(MeetingSetupPermission permission)
{
    const PermissionRow &row = m_rows.at(permission);
    const bool requesting = m_access->requesting() == permission;
    const PermissionStatus status = m_access->status(permission).value_or(PermissionStatus::NotDetermined);
    // A granted calendar is not enough while linking is off. The row then offers "Use Calendar",
    // and the click makes requestAccess switch linking on without asking the desktop.
    const bool linkingOff = permission == MeetingSetupPermission::calendar && !m_settings.meetingCalendarLinking();
    const bool ready = !requesting && status == PermissionStatus::Granted && !linkingOff;
    row.spinner->setVisible(requesting);
    row.ready->setVisible(ready);
    row.action->setVisible(!requesting && !ready);
    // The text is set even while the button is hidden, so a granted microphone also gets "Use
    // Calendar" but shows only its ready label.
    switch (status) {
    case PermissionStatus::Denied:
        row.action->setText(QStringLiteral("Open Settings"));
        break;
    case PermissionStatus::Granted:
        row.action->setText(QStringLiteral("Use Calendar"));
        break;
    case PermissionStatus::NotDetermined:
    case PermissionStatus::Unsupported:
        row.action->setText(QStringLiteral("Allow"));
        break;
    }
    // One request at a time: while any permission is being asked for, the buttons of all rows are
    // off. An unsupported permission keeps a disabled "Allow".
    row.action->setEnabled(m_settings.meetingNotesEnabled() && !m_coordinator.isBusy()
                           && !m_access->requesting().has_value() && status != PermissionStatus::Unsupported);
}

void MeetingSetupView::setMeetingNotesEnabled(bool enabled)
{
    if (m_isAuthorized())
        m_coordinator.setMeetingNotesEnabled(enabled);
    // A refused write shows the stored value again.
    refresh();
}

// Serves both the button and Escape. Without authorisation nothing is stored and the sheet is not
// reported as finished.
void MeetingSetupView::notNow()
{
    if (!m_isAuthorized())
        return;
    // The maximum keeps the stored version from going down: 0 becomes 1, while 2 stays 2.
    m_settings.setMeetingSetupSeenVersion(std::max(m_settings.meetingSetupSeenVersion(), 1));
    if (m_onFinished)
        m_onFinished();
}

// Finishing is allowed before all is ready: with no microphone access, say, the review is recorded
// with false and the sheet still ends.
void MeetingSetupView::finish()
{
    const bool ready = isReady();
    if (!m_isAuthorized())
        return;
    m_settings.recordMeetingSetupReview(ready);
    if (m_onFinished)
        m_onFinished();
}

// Used by Prepare and by the language model row's button. The conditions are checked here too,
// because that second button is not disabled when meeting notes are off.
void MeetingSetupView::prepareModels()
{
    if (!m_isAuthorized() || !m_settings.meetingNotesEnabled() || m_coordinator.isBusy()
        || m_access->requesting().has_value())
        return;
    const QUuid id = QUuid::createUuid();
    // Set before the coordinator starts, as it may signal a change from inside prepareModels. If
    // that already ended the preparation, the id is gone and the call below does nothing.
    m_preparationID = id;
    m_preparationMessage.reset();
    m_coordinator.prepareModels();
    // A preparation refused or over at once ends the wait now; a running
    // one ends it when the coordinator reports it finished.
    if (!m_coordinator.preparingModels())
        preparationEnded(id);
    refresh();
}

// Acts only for the preparation still being tracked, so a second report of the same end, or one
// after a cancel, leaves the message alone.
void MeetingSetupView::preparationEnded(const QUuid &id)
{
    if (m_preparationID != id || !m_isAuthorized())
        return;
    // The coordinator's own status text is preferred. Only without one does the model's readiness
    // decide between the ready and the cancelled text.
    if (const std::optional<QString> status = m_coordinator.statusMessage())
        m_preparationMessage = *status;
    else
        m_preparationMessage = m_coordinator.modelReady() ? readyText : cancelledText;
    // Has to stay last: the change handler passes the id held in m_preparationID itself, so the
    // reference is no longer valid after this reset.
    m_preparationID.reset();
}

void MeetingSetupView::cancelSetup()
{
    if (m_coordinator.preparingModels()) {
        m_coordinator.cancelPreparation();
        m_coordinator.declineConsent();
    } else {
        m_coordinator.stop();
    }
    // Comes after the coordinator calls, which may signal an end and set another message. Dropping
    // the id and then writing the text makes the cancelled message the one that stays.
    cancelPreparation();
    m_preparationMessage = cancelledText;
    refresh();
}

// Forgets the tracked preparation without telling the coordinator, so work in progress goes on
// when the sheet merely disappears; just its closing message is dropped.
void MeetingSetupView::cancelPreparation()
{
    m_preparationID.reset();
}

void MeetingSetupView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored, and don't begin a new appearance.
    if (!m_gone || event->spontaneous())
        return;
    // Shown again after it went: a fresh appearance, with a fresh model and
    // no message.
    m_gone = false;
    // An invalidated model cannot be revived, so a new one takes its place. The old one is already
    // disconnected from this view and is deleted once control returns to the event loop.
    m_access->deleteLater();
    m_access = makeAccess();
    m_preparationMessage.reset();
    m_permissionRefresh.start();
    refresh();
}

void MeetingSetupView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window hides it spontaneously and must not end the appearance, or a pending
    // permission request would be abandoned.
    if (!event->spontaneous())
        disappear();
}

void MeetingSetupView::disappear()
{
    // Hiding and then destroying the view both lead here; the flag makes the second call do
    // nothing.
    if (m_gone)
        return;
    m_gone = true;
    // Disconnected first because invalidate emits changed, which would otherwise redraw a sheet
    // that is hidden or being destroyed.
    m_access->disconnect(this);
    m_permissionRefresh.stop();
    m_access->invalidate();
    cancelPreparation();
}

} // namespace vrell
