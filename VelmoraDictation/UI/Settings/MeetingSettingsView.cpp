/*
 * Builds the meeting preferences page and keeps its controls in step with the settings store and
 * the meeting coordinator. The constructor builds the sections once; after that refresh() rewrites
 * the control states from both sources, on either one's changed() signal and after the user's
 * edits. An edit goes to the store, or for the main switch to the coordinator, and the refresh
 * that follows shows the value that was really kept. Model preparation runs as a coroutine,
 * tracked by an id and a shared cancel flag, so that a run ending late can't disturb the page or a
 * newer run.
 */
#include "MeetingSettingsView.h"

#include "Hotkey/MeetingShortcut.h"
#include "LanguageDisplayNames.h"
#include "MeetingPreferencesCoordinating.h"
#include "Meetings/MeetingApp.h"
#include "Meetings/SpeakerSeparationAvailability.h"
#include "SettingsWidgets.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/WorkspaceCard.h"
#include "UI/MeetingNotes/LiveMeetingCard.h"
#include "UI/MeetingNotes/MeetingCoachSettingsSection.h"
#include "UI/MeetingNotes/MeetingViewParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

namespace vrell {

using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

namespace {

constexpr int formWidth = 720;
// Bars run from 0 to 1000, ten steps for each per cent in the text beside them, so they move more
// smoothly than the number.
constexpr int barSteps = 1000;

// A section: its card and, below it, its footer texts.
struct Section {
    QWidget *box;
    WorkspaceCard *card;
    QVBoxLayout *footers;
};

// The box starts without a parent and gets one when the caller adds it to the page's column. The
// card, the footer layout and its labels hang below the box, so placing the box is enough to hand
// over ownership of the whole section.
Section section(const std::optional<QString> &title)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *card = new WorkspaceCard(title, box);
    column->addWidget(card);
    auto *footers = new QVBoxLayout;
    footers->setContentsMargins(WorkspaceCard::inset, 0, WorkspaceCard::inset, 0);
    footers->setSpacing(2);
    column->addLayout(footers);
    return {box, card, footers};
}

// The label is returned for footers that refresh() later hides or rewrites; callers with a fixed
// line ignore it.
QLabel *footer(Section &section, const QString &line)
{
    QLabel *label = text(line, Style::caption2, true, section.box);
    section.footers->addWidget(label);
    return label;
}

// A row with a label at the leading edge and its value at the trailing one.
QLabel *labelledRow(WorkspaceCard &card, const QString &label)
{
    auto *row = new QWidget(&card);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text(label, Style::body, false, row));
    layout->addStretch(1);
    QLabel *value = text(QString(), Style::body, true, row);
    value->setWordWrap(false);
    layout->addWidget(value);
    card.addContent(row);
    return value;
}

} // namespace

// Pairs of the stored language tag and the name shown, in the order of the list. The list is built
// on the first call and kept, so the returned reference stays valid.
const QList<std::pair<QString, QString>> &MeetingSettingsView::summaryLanguages()
{
    static const QList<std::pair<QString, QString>> languages{
        {QStringLiteral("en"), QStringLiteral("English")}, {QStringLiteral("es"), QStringLiteral("Spanish")},
        {QStringLiteral("fr"), QStringLiteral("French")},  {QStringLiteral("de"), QStringLiteral("German")},
        {QStringLiteral("it"), QStringLiteral("Italian")}, {QStringLiteral("pt"), QStringLiteral("Portuguese")},
        {QStringLiteral("nl"), QStringLiteral("Dutch")},   {QStringLiteral("sv"), QStringLiteral("Swedish")},
        {QStringLiteral("da"), QStringLiteral("Danish")},  {QStringLiteral("no"), QStringLiteral("Norwegian")},
        {QStringLiteral("fi"), QStringLiteral("Finnish")}, {QStringLiteral("pl"), QStringLiteral("Polish")},
        {QStringLiteral("cs"), QStringLiteral("Czech")},   {QStringLiteral("uk"), QStringLiteral("Ukrainian")},
        {QStringLiteral("ru"), QStringLiteral("Russian")}, {QStringLiteral("ja"), QStringLiteral("Japanese")},
        {QStringLiteral("ko"), QStringLiteral("Korean")},  {QStringLiteral("zh"), QStringLiteral("Chinese")},
        {QStringLiteral("ar"), QStringLiteral("Arabic")},  {QStringLiteral("hi"), QStringLiteral("Hindi")},
    };
    return languages;
}

int MeetingSettingsView::progressPercent(double progress)
{
    if (!std::isfinite(progress) || progress < 0)
        return 0;
    return int(std::trunc(std::min(progress, 1.0) * 100));
}

// The coordinator and the store are not owned. Slots and refresh() use them long after
// construction, so both must live as long as the page can still receive signals or events.
MeetingSettingsView::MeetingSettingsView(MeetingPreferencesCoordinating &coordinator, SettingsStore &settings,
                                         Services services, QWidget *parent)
    : QWidget(parent)
    , m_coordinator(coordinator)
    , m_settings(settings)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("meetingPreferences"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *centring = new QHBoxLayout(content);
    centring->setContentsMargins(16, 16, 16, 16);
    auto *form = new QWidget(content);
    form->setMaximumWidth(formWidth);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(buildEnabledSection());
    column->addWidget(buildKeyboardSection());
    column->addWidget(buildRecognitionSection());
    column->addWidget(buildCallDetectionSection());
    column->addWidget(buildRecordingsSection());
    column->addWidget(buildSummariesSection());
    // The coach is asked for only while the page is built, so a coach that appears later gets no
    // section until the page is built again.
    if (LiveMeetingCoach *coach = m_coordinator.coach()) {
        m_coachSection = new MeetingCoachSettingsSection(*coach, m_services.chooseReferences, form);
        column->addWidget(m_coachSection);
    }
    column->addWidget(buildCalendarSection());
    column->addStretch(1);
    // Only the form has a stretch factor, so it takes the width first, up to formWidth; the
    // spacers on both sides share what is left.
    centring->addStretch(0);
    centring->addWidget(form, 1);
    centring->addStretch(0);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    connect(&m_coordinator, &MeetingPreferencesCoordinating::changed, this, &MeetingSettingsView::refresh);
    connect(&m_settings, &SettingsStore::changed, this, &MeetingSettingsView::refresh);
    // The builders leave values, texts and visibility open. This first call fills them in, and it
    // touches controls of every section built above, so it has to come last.
    refresh();
}

MeetingSettingsView::~MeetingSettingsView()
{
    // Hiding already cancelled a run; the coordinator may be going too, so a
    // run left now is only dropped.
    if (m_preparationCancelled)
        *m_preparationCancelled = true;
}

// Only builds the row and connects nothing, so each caller decides where a toggle is written.
QCheckBox *MeetingSettingsView::switchRow(WorkspaceCard &card, const QString &title, const QString &description)
{
    auto *box = new QWidget(&card);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto *toggle = new QCheckBox(title, box);
    toggle->setFont(VelmoraBrand::font(Style::body));
    column->addWidget(toggle);
    QLabel *detail = text(description, Style::caption2, true, box);
    // Indents the description so that it starts under the title and not under the check box.
    detail->setContentsMargins(24, 0, 0, 0);
    column->addWidget(detail);
    card.addContent(box);
    return toggle;
}

// Ties one yes-or-no setting to a check box. `write` runs on each toggle and `read` is kept for
// refresh(), so the two must name the same setting; otherwise the switch would jump back to
// another setting's value right after a click.
QCheckBox *MeetingSettingsView::settingSwitch(WorkspaceCard &card, const QString &title, const QString &description,
                                              BoolSetting read, void (SettingsStore::*write)(bool))
{
    QCheckBox *toggle = switchRow(card, title, description);
    connect(toggle, &QCheckBox::toggled, this, [this, write](bool on) {
        // Through std::invoke: GCC 12's dynamic type check of a call through
        // a member pointer, inlined into this slot, read a register the
        // non-virtual path never loads and aborted the sanitizer build.
        std::invoke(write, m_settings, on);
        settingStored();
    });
    // From here refresh() finds the switch again. A switch left out of this list would never show
    // its stored value.
    m_switches.append({toggle, read});
    return toggle;
}

// Runs after a write to the store. The coordinator re-reads the settings first, so the refresh
// after it already sees the coordinator's new state.
void MeetingSettingsView::settingStored()
{
    m_coordinator.settingsChanged();
    // The store may have kept another value, or the coordinator refused.
    refresh();
}

QWidget *MeetingSettingsView::buildEnabledSection()
{
    Section enabled = section(std::nullopt);
    m_enabled = switchRow(*enabled.card, QStringLiteral("Meeting notes"),
                          QStringLiteral("Transcripts and notes for this account, saved on this Mac."));
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        // Goes to the coordinator and not straight to the store, because it may refuse. The store
        // then keeps its old value, and refresh() sets the switch back to it.
        m_coordinator.setMeetingNotesEnabled(on);
        refresh();
    });
    footer(enabled,
           QStringLiteral("Every meeting asks before recording. System audio access is requested when you "
                          "choose Take notes; microphone-only notes are also available."));
    m_busyFooter = footer(enabled, QStringLiteral("Finish the current meeting before changing preferences."));
    return enabled.box;
}

// Shows the shortcut without letting it be edited here. The value and the problem line start empty
// and are filled by refresh().
QWidget *MeetingSettingsView::buildKeyboardSection()
{
    Section keyboard = section(tr("Keyboard"));
    m_shortcutValue = labelledRow(*keyboard.card, tr("Meeting shortcut"));
    m_shortcutProblem = text(QString(), Style::caption2, true, keyboard.card);
    keyboard.card->addContent(m_shortcutProblem);
    footer(keyboard,
           QStringLiteral("Change in Dictation settings. The shortcut opens recording confirmation, then "
                          "stops an active recording. Finish dictation or Osmet narration before using it."));
    return keyboard.box;
}

// Builds both sides of each alternative at once: ready or missing icon, Prepare or Cancel,
// progress bar or spinner. refresh() only shows and hides them, and a hidden widget takes no room
// in its layout, so nothing is created or deleted while a preparation runs.
QWidget *MeetingSettingsView::buildRecognitionSection()
{
    Section recognition = section(tr("Local recognition"));
    auto *model = new QWidget(recognition.card);
    auto *row = new QHBoxLayout(model);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_readyIcon = new VelmoraIcon(PhosphorGlyph::checkCircle, PhosphorWeight::regular, 21, model);
    m_readyIcon->setTint(QColor(0x34, 0xc7, 0x59));
    row->addWidget(m_readyIcon);
    m_missingIcon = new VelmoraIcon(PhosphorGlyph::arrowCircleDown, PhosphorWeight::regular, 21, model);
    m_missingIcon->setSecondaryStyle();
    row->addWidget(m_missingIcon);
    auto *labels = new QVBoxLayout;
    labels->setSpacing(3);
    m_modelTitle = text(QString(), Style::body, false, model);
    labels->addWidget(m_modelTitle);
    labels->addWidget(text(QStringLiteral("Fast recognition · On-device processing"), Style::caption2, true, model));
    row->addLayout(labels, 1);
    row->addSpacing(8);
    m_prepare = new QPushButton(model);
    connect(m_prepare, &QPushButton::clicked, this, &MeetingSettingsView::prepareModels);
    row->addWidget(m_prepare);
    m_cancel = new QPushButton(tr("Cancel"), model);
    connect(m_cancel, &QPushButton::clicked, this, &MeetingSettingsView::cancelButtonClicked);
    row->addWidget(m_cancel);
    recognition.card->addContent(model);

    m_progressRow = new QWidget(recognition.card);
    auto *progress = new QVBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    m_progressBar = new QProgressBar(m_progressRow);
    m_progressBar->setRange(0, barSteps);
    m_progressBar->setTextVisible(false);
    m_progressBar->setAccessibleName(tr("Meeting model preparation"));
    progress->addWidget(m_progressBar);
    m_progressText = text(QString(), Style::caption2, true, m_progressRow);
    // Digits of equal width keep the line from shifting sideways while the percentage counts up.
    QFont digits = m_progressText->font();
    MeetingViewParts::useTabularDigits(digits);
    m_progressText->setFont(digits);
    progress->addWidget(m_progressText);
    recognition.card->addContent(m_progressRow);

    m_spinnerRow = new QWidget(recognition.card);
    auto *spinner = new QHBoxLayout(m_spinnerRow);
    spinner->setContentsMargins(0, 0, 0, 0);
    spinner->setSpacing(8);
    auto *busy = new QProgressBar(m_spinnerRow);
    // An empty range makes QProgressBar show a moving busy bar instead of a value.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(24, 6);
    spinner->addWidget(busy);
    spinner->addWidget(text(tr("Preparing meeting models…"), Style::callout, false, m_spinnerRow), 1);
    recognition.card->addContent(m_spinnerRow);

    recognition.card->addContent(buildLanguageModelRow(*recognition.card));

    m_preparationStatus = text(QString(), Style::caption2, true, recognition.card);
    recognition.card->addContent(m_preparationStatus);
    m_recognitionFooter = footer(recognition, QString());
    return recognition.box;
}

QWidget *MeetingSettingsView::buildLanguageModelRow(QWidget &card)
{
    // The language model downloads on its own after the speech models, in
    // the same style, with its own cancel.
    m_languageModelRow = new QWidget(&card);
    auto *column = new QVBoxLayout(m_languageModelRow);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_languageModelBar = new QProgressBar(m_languageModelRow);
    m_languageModelBar->setRange(0, barSteps);
    m_languageModelBar->setTextVisible(false);
    m_languageModelBar->setAccessibleName(tr("Language model download"));
    row->addWidget(m_languageModelBar, 1);
    m_languageModelCancel = new QPushButton(tr("Cancel"), m_languageModelRow);
    m_languageModelCancel->setAccessibleName(tr("Cancel language model download"));
    connect(m_languageModelCancel, &QPushButton::clicked, this,
            [this] { m_coordinator.cancelLanguageModelDownload(); });
    row->addWidget(m_languageModelCancel);
    column->addLayout(row);
    m_languageModelText = text(QString(), Style::caption2, true, m_languageModelRow);
    QFont digits = m_languageModelText->font();
    MeetingViewParts::useTabularDigits(digits);
    m_languageModelText->setFont(digits);
    column->addWidget(m_languageModelText);
    return m_languageModelRow;
}

QWidget *MeetingSettingsView::buildCallDetectionSection()
{
    Section detection = section(tr("Call detection"));
    // The whole box is kept, so refresh() can lock the section, footers included, with one call.
    m_callDetection = detection.box;
    m_autoDetect = settingSwitch(*detection.card, QStringLiteral("Offer notes when a call starts"),
                                 QStringLiteral("An offer never starts a recording."),
                                 &SettingsStore::meetingAutoDetect, &SettingsStore::setMeetingAutoDetect);

    m_appsToggle = new QToolButton(detection.card);
    m_appsToggle->setText(tr("Supported apps"));
    m_appsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_appsToggle->setArrowType(Qt::RightArrow);
    m_appsToggle->setAutoRaise(true);
    m_appsToggle->setCheckable(true);
    detection.card->addContent(m_appsToggle);
    m_appsBox = new QWidget(detection.card);
    auto *apps = new QVBoxLayout(m_appsBox);
    apps->setContentsMargins(24, 0, 0, 0);
    apps->setSpacing(4);
    // One check box for each app in the catalog. The bundle ID is the key of the stored override
    // and is kept as a property, so refresh() can look up the value without relying on the name
    // shown.
    for (const MeetingApp &app : MeetingApp::catalog()) {
        auto *checkbox = new QCheckBox(app.name, m_appsBox);
        checkbox->setToolTip(SettingsWidgets::plainToolTip(app.bundleID));
        checkbox->setProperty("bundleID", app.bundleID);
        // Copied for the lambda, which runs long after the loop's reference has ended.
        const QString bundleID = app.bundleID;
        connect(checkbox, &QCheckBox::toggled, this, [this, bundleID](bool on) { setAppEnabled(bundleID, on); });
        apps->addWidget(checkbox);
        m_apps.append(checkbox);
    }
    detection.card->addContent(m_appsBox);
    connect(m_appsToggle, &QToolButton::toggled, this, [this](bool expanded) {
        // Whether the list is open is kept in this page only and not in the store; refresh() does
        // the actual showing and hiding.
        m_showsApps = expanded;
        refresh();
    });
    footer(detection,
           QStringLiteral("Choose Not now to dismiss an offer for that call. Browsers must use both "
                          "microphone and playback; playing a video alone does not trigger an offer."));
    return detection.box;
}

QWidget *MeetingSettingsView::buildRecordingsSection()
{
    Section recordings = section(tr("Recordings"));
    m_recordings = recordings.box;
    m_keep = settingSwitch(*recordings.card, QStringLiteral("Keep audio for playback"),
                           QStringLiteral("Recordings stay on this Mac."), &SettingsStore::meetingKeepRecordings,
                           &SettingsStore::setMeetingKeepRecordings);

    // The row is hidden as a whole while audio isn't kept, because there is then no retention to
    // set.
    m_retentionRow = new QWidget(recordings.card);
    auto *row = new QHBoxLayout(m_retentionRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(text(tr("Delete audio after"), Style::body, false, m_retentionRow));
    row->addStretch(1);
    m_retention = new QSpinBox(m_retentionRow);
    m_retention->setRange(1, 365);
    m_retention->setSingleStep(1);
    m_retention->setSuffix(QStringLiteral(" days"));
    m_retention->setAccessibleName(tr("Delete audio after"));
    connect(m_retention, &QSpinBox::valueChanged, this, [this](int days) {
        m_settings.setMeetingRetentionDays(days);
        settingStored();
    });
    row->addWidget(m_retention);
    recordings.card->addContent(m_retentionRow);

    // Sits in the recordings box, so it is locked together with the other recording settings.
    m_diarization = settingSwitch(*recordings.card, QStringLiteral("Separate other speakers"),
                                  QStringLiteral("Uncertain voices remain labeled Others."),
                                  &SettingsStore::meetingDiarization, &SettingsStore::setMeetingDiarization);
    m_separationUnavailable = text(QString(), Style::caption2, true, recordings.card);
    recordings.card->addContent(m_separationUnavailable);
    footer(recordings,
           QStringLiteral("With playback off, temporary audio is removed after transcription and speaker separation "
                          "finish. Notes stay until you delete the meeting. Prepare models after enabling speaker "
                          "separation."));
    m_retentionFooter = footer(
        recordings, QStringLiteral("Shortening retention can remove older audio. Transcripts and notes are kept."));
    return recordings.box;
}

QWidget *MeetingSettingsView::buildSummariesSection()
{
    Section summaries = section(tr("Summaries"));
    auto *row = new QWidget(summaries.card);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text(tr("Language"), Style::body, false, row));
    layout->addStretch(1);
    m_language = new QComboBox(row);
    m_language->setAccessibleName(tr("Language"));
    // activated() comes only from a choice by the user, not from setCurrentIndex(), so filling the
    // list can't be taken for a new choice.
    connect(m_language, &QComboBox::activated, this, &MeetingSettingsView::chooseSummaryLanguage);
    layout->addWidget(m_language);
    summaries.card->addContent(row);
    m_summariesFooter = footer(summaries, QString());
    return summaries.box;
}

// This section can only turn linking off: no control on the page turns it on. The button and the
// footer about disabling appear only while linking is on.
QWidget *MeetingSettingsView::buildCalendarSection()
{
    Section calendar = section(tr("Calendar and Reminders"));
    m_calendarValue = labelledRow(*calendar.card, tr("Calendar linking"));
    m_disableCalendar = new QPushButton(tr("Disable calendar linking"), calendar.card);
    connect(m_disableCalendar, &QPushButton::clicked, this, [this] {
        m_settings.setMeetingCalendarLinking(false);
        settingStored();
    });
    // Added to the layout directly, so that the left alignment can be passed and the button keeps
    // its natural width.
    calendar.card->contentLayout()->addWidget(m_disableCalendar, 0, Qt::AlignLeft);
    // The label isn't kept, since this text never changes.
    labelledRow(*calendar.card, tr("Reminders access"))->setText(QStringLiteral("Ask when adding actions"));
    footer(calendar,
           QStringLiteral("Link an event from a meeting to see attendee suggestions. Vrell never edits "
                          "events. Reminders are copied only to the actions and list you choose; that list "
                          "may sync with its configured account."));
    m_calendarFooter = footer(calendar,
                              QStringLiteral("Disabling linking stops new reads. Existing event details "
                                             "remain until you clear the link or delete the meeting."));
    return calendar.box;
}

// isHidden() reads the flag that refresh() set on the icon itself. isVisible() would be false for
// both icons while the page isn't on screen, and the answer would then be wrong.
VelmoraIcon *MeetingSettingsView::modelIcon() const
{
    return m_readyIcon->isHidden() ? m_missingIcon : m_readyIcon;
}

// True while the coordinator is in a busy phase or this page has a preparation of its own under
// way. The second part keeps the controls locked when the coordinator's phase doesn't show that
// run.
bool MeetingSettingsView::busyLock() const
{
    return m_coordinator.isBusy() || hasPreparationTask();
}

// Stricter than busyLock(): with meeting notes off and nothing running, busyLock() is false but
// this is true. The main switch can then still be turned on while the settings that depend on it
// are locked.
bool MeetingSettingsView::settingsLock() const
{
    return !m_settings.meetingNotesEnabled() || busyLock();
}

// Rewrites the controls from the store and the coordinator without asking what changed, so an
// extra call does no harm. It must not write anything back: setters whose signals lead to a write
// are wrapped in a QSignalBlocker, and a new control with such a signal needs one too.
void MeetingSettingsView::refresh()
{
    const bool busy = busyLock();
    const bool locked = settingsLock();
    const bool enabled = m_settings.meetingNotesEnabled();

    {
        // Without the block, setChecked() would emit toggled() and send the value to the
        // coordinator as if the user had clicked, which would call refresh() again from inside
        // itself.
        const QSignalBlocker block(m_enabled);
        m_enabled->setChecked(enabled);
    }
    // Uses the busy lock and not `locked`: `locked` is true while notes are off, and the switch
    // could then never be turned on again.
    m_enabled->setEnabled(!busy);
    // Follows the coordinator's phase alone, so a run known only to this page locks the switch
    // without showing the line about a meeting.
    m_busyFooter->setVisible(m_coordinator.isBusy());

    const bool shortcutOn = m_settings.meetingShortcutEnabled();
    // The name service may be unset; calling an empty std::function would throw, so the name is
    // left empty instead.
    const QString hotkeyName = m_services.hotkeyName ? m_services.hotkeyName(m_settings.meetingHotkey()) : QString();
    m_shortcutValue->setText(shortcutOn ? hotkeyName : QStringLiteral("Off"));
    // Checked against the dictation key, and only while the shortcut is on: a shortcut that is off
    // has nothing to be paused for.
    const std::optional<QString> problem = shortcutOn
        ? MeetingShortcut::problem(m_settings.meetingHotkey(), m_settings.hotkey())
        : std::nullopt;
    m_shortcutProblem->setVisible(problem.has_value());
    m_shortcutProblem->setText(problem ? QStringLiteral("Shortcut paused: ") + *problem : QString());

    const bool ready = m_coordinator.modelReady();
    const bool preparing = m_coordinator.preparingModels();
    m_readyIcon->setVisible(ready);
    m_missingIcon->setVisible(!ready);
    m_modelTitle->setText(ready ? QStringLiteral("Ready for meeting notes")
                                : QStringLiteral("Prepare the meeting model"));
    m_prepare->setText(ready ? tr("Prepare models…") : tr("Prepare…"));
    // Prepare stays on offer when the model is ready, with another text; only a running
    // preparation swaps it for Cancel.
    m_prepare->setVisible(!preparing);
    m_prepare->setEnabled(!locked);
    m_cancel->setVisible(preparing);
    const std::optional<double> progress = m_coordinator.modelProgress();
    m_progressRow->setVisible(progress.has_value());
    if (progress) {
        // The bar rounds where the text cuts: if progressValue() gives 0.256, the bar goes to step
        // 256 while a progress of 0.256 reads 25%.
        m_progressBar->setValue(int(std::lround(LiveMeetingCard::progressValue(*progress) * barSteps)));
        m_progressText->setText(tr("Preparing locally… %1%").arg(progressPercent(*progress)));
    }
    // Covers the part of a preparation for which no fraction is known; once there is one, the
    // progress row takes over.
    m_spinnerRow->setVisible(!progress && preparing);
    const std::optional<double> download = m_coordinator.languageModelProgress();
    m_languageModelRow->setVisible(download.has_value());
    if (download) {
        m_languageModelBar->setValue(int(std::lround(LiveMeetingCard::progressValue(*download) * barSteps)));
        m_languageModelText->setText(
            tr("Downloading Apple Intelligence\u2019s local model\u2026 %1%").arg(progressPercent(*download)));
    }
    const std::optional<QString> status = m_coordinator.statusMessage();
    // The coordinator's status appears here only during a preparation. At other times it may still
    // explain below why speaker separation is unavailable.
    m_preparationStatus->setVisible(status && preparing);
    m_preparationStatus->setText(status.value_or(QString()));
    m_recognitionFooter->setText(
        enabled ? QStringLiteral("Missing models download only when you choose Prepare. Meetings use Fast recognition "
                                 "independently of your dictation mode.")
                : QStringLiteral("Turn on meeting notes to prepare local recognition."));

    // as_const keeps the loop from detaching the Qt container, which a plain range-for over a
    // shared one would copy.
    for (const auto &[toggle, read] : std::as_const(m_switches)) {
        const QSignalBlocker block(toggle);
        toggle->setChecked((m_settings.*read)());
    }
    // In Qt a disabled parent disables its children too, so the states set below for the app list
    // count only while this section is unlocked.
    m_callDetection->setEnabled(!locked);
    {
        const QSignalBlocker block(m_appsToggle);
        m_appsToggle->setChecked(m_showsApps);
    }
    m_appsToggle->setArrowType(m_showsApps ? Qt::DownArrow : Qt::RightArrow);
    // With detection off, an open list stays open but can't be changed, so the choices remain
    // readable.
    m_appsToggle->setEnabled(m_settings.meetingAutoDetect());
    m_appsBox->setVisible(m_showsApps);
    m_appsBox->setEnabled(m_settings.meetingAutoDetect());
    const QMap<QString, bool> &overrides = m_settings.meetingAppOverrides();
    for (QCheckBox *checkbox : std::as_const(m_apps)) {
        const QSignalBlocker block(checkbox);
        // An app without a stored override counts as enabled, so a new catalog entry starts out
        // checked.
        checkbox->setChecked(overrides.value(checkbox->property("bundleID").toString(), true));
    }

    m_recordings->setEnabled(!locked);
    const bool keep = m_settings.meetingKeepRecordings();
    m_retentionRow->setVisible(keep);
    {
        const QSignalBlocker block(m_retention);
        // The spin box clamps to 1 to 365, so a stored 500 would show as 365. With its signals
        // blocked, that clamped number isn't written back to the store.
        m_retention->setValue(m_settings.meetingRetentionDays());
    }
    m_retentionFooter->setVisible(keep);
    // Asked only when separation is on and no preparation runs; during one, the same status text
    // is already shown in the recognition section.
    const std::optional<QString> separationUnavailable = m_settings.meetingDiarization() && !preparing
        ? SpeakerSeparationAvailability::unavailableMessage(status)
        : std::nullopt;
    m_separationUnavailable->setVisible(separationUnavailable.has_value());
    m_separationUnavailable->setText(separationUnavailable.value_or(QString()));

    refreshLanguages();
    m_language->setEnabled(!locked);
    // When summaries can't be written, the reason takes the place of the usual explanation.
    m_summariesFooter->setText(m_coordinator.summaryUnavailableMessage().value_or(
        QStringLiteral("Apple Intelligence writes summaries on this Mac. This language applies to newly generated "
                       "summaries; transcripts keep the original words.")));

    const bool linking = m_settings.meetingCalendarLinking();
    m_calendarValue->setText(linking ? QStringLiteral("On · access required when linking")
                                     : QStringLiteral("Ask when linking an event"));
    m_disableCalendar->setVisible(linking);
    // Depends on the busy lock only, so linking can be turned off even while meeting notes are
    // off.
    m_disableCalendar->setEnabled(!busy);
    m_calendarFooter->setVisible(linking);
}

void MeetingSettingsView::refreshLanguages()
{
    // Built again only for a new stored value, so that an open list stays.
    if (m_languagesShown && *m_languagesShown == m_settings.meetingSummaryLanguage())
        return;
    m_languagesShown = m_settings.meetingSummaryLanguage();
    const QSignalBlocker block(m_language);
    m_language->clear();
    // The empty tag stands for no stored language. It is the entry found when nothing is stored,
    // and chooseSummaryLanguage() turns it back into no value.
    m_language->addItem(tr("Transcript language"), QString());
    for (const auto &[tag, name] : summaryLanguages())
        m_language->addItem(name, tag);
    const std::optional<QString> stored = m_settings.meetingSummaryLanguage();
    const QString current = stored.value_or(QString());
    // A stored tag missing from the fixed list, such as "tr", gets an entry of its own at the end.
    // Without it findData() would return -1 below and the box would be blank. The match is by
    // exact case, so "EN" would not be taken for "en".
    if (stored && m_language->findData(current, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        m_language->addItem(LanguageDisplayNames::name(current, QLocale()), current);
    m_language->setCurrentIndex(m_language->findData(current, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void MeetingSettingsView::chooseSummaryLanguage(int index)
{
    const QString tag = m_language->itemData(index).toString();
    // An empty tag is stored as no value, so the store never receives an empty string as a
    // language from here.
    m_settings.setMeetingSummaryLanguage(tag.isEmpty() ? std::nullopt : std::optional<QString>(tag));
    settingStored();
}

void MeetingSettingsView::setAppEnabled(const QString &bundleID, bool enabled)
{
    // The store takes the whole map, so one entry is changed in a copy and the choices for the
    // other apps are kept. Checking an app again stores true and doesn't remove its entry.
    QMap<QString, bool> overrides = m_settings.meetingAppOverrides();
    overrides.insert(bundleID, enabled);
    m_settings.setMeetingAppOverrides(overrides);
    settingStored();
}

// Starts a run unless notes are off, the coordinator is busy or this page already has one. The id
// tells runs apart, and the flag is shared with the coroutine, so it can still be read after the
// page is gone. cancelPreparation(), the destructor and the end of the run all work on these two
// members.
void MeetingSettingsView::prepareModels()
{
    // Asked again here although refresh() disables the button, because the state may have changed
    // since the last refresh.
    if (!m_settings.meetingNotesEnabled() || m_coordinator.isBusy() || hasPreparationTask())
        return;
    const QUuid id = QUuid::createUuid();
    m_preparationID = id;
    auto cancelled = std::make_shared<bool>(false);
    m_preparationCancelled = cancelled;
    // The id and flag are set before this, so the page already counts the run as its own before
    // the coordinator is asked to do anything.
    refresh();
    QPointer<MeetingSettingsView> self(this);
    // The lambda captures nothing on purpose. Captures live in the lambda object, which is gone
    // once prepareModels() returns, while parameters are copied into the coroutine's own frame and
    // last across the co_await.
    auto run = [](QPointer<MeetingSettingsView> self, QCoro::Task<void> preparation, QUuid id,
                  std::shared_ptr<bool> cancelled) -> QCoro::Task<void> {
        co_await preparation;
        // The page may have been destroyed, or the run cancelled or replaced, during the wait.
        // Suppose run A is cancelled and B started: A wakes, finds its own flag true and leaves,
        // so B's id and flag stay untouched. The shared flag is read first because it needs no
        // live page.
        if (*cancelled || !self || self->m_preparationID != id)
            co_return;
        self->m_preparationCancelled.reset();
        self->m_preparationID.reset();
        self->refresh();
    };
    // The coordinator's prepareModels() is called while the arguments are evaluated, so the
    // coroutine receives a task that exists already and only has to await it.
    SettingsWidgets::start(run(self, m_coordinator.prepareModels(), id, cancelled));
}

// Ends only a run that this page started: without a flag there is none, and the coordinator is
// left alone, so hiding the page doesn't stop a preparation begun elsewhere. The id is cleared and
// the flag set before the coordinator is called, so a run that wakes during that call already
// finds itself cancelled.
void MeetingSettingsView::cancelPreparation()
{
    m_preparationID.reset();
    if (m_preparationCancelled) {
        *m_preparationCancelled = true;
        // The coordinator's preparation is what the run awaits.
        m_coordinator.cancelPreparation();
    }
    m_preparationCancelled.reset();
}

void MeetingSettingsView::cancelButtonClicked()
{
    // A click that arrives after the preparation ended must not reach a
    // meeting that started meanwhile: it only drops this pane's own run.
    if (m_coordinator.preparingModels()) {
        // Called directly, because the preparation shown may have been started elsewhere;
        // cancelPreparation() below would do nothing for such a run.
        m_coordinator.cancelPreparation();
        m_coordinator.declineConsent();
    }
    cancelPreparation();
    refresh();
}

void MeetingSettingsView::hideEvent(QHideEvent *event)
{
    // A minimised window's hide comes from the window system: the
    // preparation goes on.
    if (!event->spontaneous()) {
        // Reached when the application itself hides the page, for example on a change to another
        // page. The refresh after it unlocks the controls that the run had locked.
        cancelPreparation();
        refresh();
    }
    QWidget::hideEvent(event);
}

} // namespace vrell
