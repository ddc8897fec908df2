// Renders the meeting-notes page in each of its states, the coach bubble,
// panel and guidance sheet to PNGs for review:
//   meeting-notes-gallery --out DIR
#include "GalleryCoach.h"
#include "GalleryMeetings.h"
#include "GalleryTool.h"
#include "Support/SettingsStore.h"
#include "UI/MeetingNotes/MeetingCalendarSheet.h"
#include "UI/MeetingNotes/MeetingCoachBubble.h"
#include "UI/MeetingNotes/MeetingCoachGuidanceSheet.h"
#include "UI/MeetingNotes/MeetingCoachView.h"
#include "UI/MeetingNotes/MeetingNotesCoordinating.h"
#include "UI/MeetingNotes/MeetingNotesSection.h"
#include "UI/MeetingNotes/MeetingRemindersSheet.h"
#include "UI/MeetingNotes/MeetingRenameSheet.h"
#include "UI/MeetingNotes/MeetingSetupView.h"
#include "UI/MeetingNotes/MeetingSummaryTab.h"
#include "UI/MeetingNotes/MeetingTranscriptView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace vrell;

namespace {

// A finished meeting with full notes: decisions, action items with and
// without verified owners and sources, a linked event with attendees.
MeetingRecord summarizedRecord()
{
    // Works on a copy of the first sample, so sampleRecords() must not be empty.
    MeetingRecord meeting = sampleRecords().constFirst();
    meeting.roster.insert(QStringLiteral("speaker-1"), QStringLiteral("Priya"));
    // Every line lasts 4 and gets a fresh id. The ids differ on each call of summarizedRecord(),
    // so ids from one result match nothing in another.
    const auto line = [](const QString &speaker, double start, const QString &text) {
        MeetingSegment segment;
        segment.id = QUuid::createUuid();
        segment.speakerID = speaker;
        segment.start = start;
        segment.end = start + 4;
        segment.text = text;
        return segment;
    };
    meeting.segments = {line(QStringLiteral("you"), 0, QStringLiteral("Let's start with the release plan.")),
                        line(QStringLiteral("speaker-1"), 5, QStringLiteral("I'll draft the announcement.")),
                        line(QStringLiteral("speaker-1"), 10, QStringLiteral("By Thursday, ideally."))};
    // Refers into the record's optional, so the edits below land in the meeting itself. The sample
    // must already have notes for this to be valid.
    MeetingNotes &notes = *meeting.notes;
    notes.overview = QStringLiteral(
        "The team agreed on the release plan for version 2.4 and on who writes the announcement. Pricing stays as "
        "it is until finance confirms the new tiers, and the beta stays open until the release day.");
    notes.generatedAt = meeting.startedAt + 1900;
    notes.decisions = {QStringLiteral("Ship version 2.4 on the first Monday of May."),
                       QStringLiteral("Keep the beta open until the release.")};
    MeetingActionItem announce;
    announce.id = QUuid::createUuid();
    announce.task = QStringLiteral("Draft the release announcement");
    announce.ownerSpeakerID = QStringLiteral("speaker-1");
    announce.due = QStringLiteral("Thursday");
    announce.grounding = MeetingGrounding::grounded;
    // Cites the lines starting at 5 and 10 through their generated ids, which is why the segments
    // are filled in before the action items.
    announce.sourceSegmentIDs = {meeting.segments[1].id, meeting.segments[2].id};
    MeetingActionItem checklist;
    checklist.id = QUuid::createUuid();
    checklist.task = QStringLiteral("Update the launch checklist");
    checklist.grounding = MeetingGrounding::unbacked;
    checklist.sourceSegmentIDs = {meeting.segments[0].id};
    MeetingActionItem pricing;
    pricing.id = QUuid::createUuid();
    pricing.task = QStringLiteral("Confirm pricing with finance");
    // The three items differ on purpose: grounded with an owner and two sources, unbacked with one
    // source, and one left at its defaults. The reminders result in renderSheets indexes items 0
    // to 2, so this list must keep at least three.
    notes.actionItems = {announce, checklist, pricing};
    notes.openQuestions = {QStringLiteral("Who presents the demo at the all-hands?")};
    notes.reversed = {QStringLiteral("The separate press release is set aside.")};
    CalendarEventSnapshot event;
    event.id = QStringLiteral("release-planning");
    event.title = QStringLiteral("Release planning");
    event.startDate = meeting.startedAt;
    event.attendees = {CalendarAttendee{QStringLiteral("p"), QStringLiteral("Priya Raman"), std::nullopt, false},
                       CalendarAttendee{QStringLiteral("j"), QStringLiteral("Jonas Weber"), std::nullopt, false}};
    meeting.calendarLink = event;
    return meeting;
}

// A recording meeting with a few lines heard so far.
MeetingRecord liveRecord(MeetingRecord meeting)
{
    // The parameter is a copy, so the caller's record changes only when the result is assigned
    // back, as the "recording" scene does.
    meeting.status = MeetingStatus::recording;
    // The source is a finished meeting, so its end time and notes must go, or the live record
    // would still carry both.
    meeting.endedAt.reset();
    meeting.notes.reset();
    meeting.roster.insert(QStringLiteral("speaker-1"), QStringLiteral("Speaker 1"));
    const QList<std::pair<QString, QString>> lines{
        {QStringLiteral("you"), QStringLiteral("Let's start with the release plan.")},
        {QStringLiteral("speaker-1"), QStringLiteral("The beta goes out on Monday, the announcement on Thursday.")},
        {QStringLiteral("you"), QStringLiteral("Who writes the announcement?")},
        {QStringLiteral("speaker-1"), QStringLiteral("Priya drafts it and I review it by Wednesday.")},
    };
    meeting.segments.clear();
    // The four lines start at 2, 8, 14 and 20. Each lasts 4, which leaves a gap of 2 before the
    // next.
    double start = 2;
    for (const auto &[speaker, text] : lines) {
        MeetingSegment segment;
        segment.id = QUuid::createUuid();
        segment.speakerID = speaker;
        segment.start = start;
        segment.end = start + 4;
        segment.text = text;
        meeting.segments.append(segment);
        start += 6;
    }
    return meeting;
}

// setUp runs before the page is built. Meeting notes are already switched on by then, so a scene
// states only how it differs from an enabled, untouched coordinator.
struct Scene {
    QString name;
    std::function<void(StillCoordinator &, SettingsStore &)> setUp;
};

std::vector<Scene> scenes()
{
    using Phase = MeetingCoordinatorPhase;
    return {
        {QStringLiteral("welcome-set-up"),
         [](StillCoordinator &, SettingsStore &s) { s.setMeetingNotesEnabled(false); }},
        {QStringLiteral("welcome-prepare"), [](StillCoordinator &c, SettingsStore &) { c.ready = false; }},
        {QStringLiteral("welcome-start"), [](StillCoordinator &, SettingsStore &) {}},
        {QStringLiteral("library-idle"), [](StillCoordinator &c, SettingsStore &) { c.recordList = sampleRecords(); }},
        {QStringLiteral("library-status-notice"),
         [](StillCoordinator &c, SettingsStore &) {
             c.recordList = sampleRecords();
             c.status = QStringLiteral("Local meeting recognition is ready.");
         }},
        {QStringLiteral("offered"),
         [](StillCoordinator &c, SettingsStore &) {
             c.recordList = sampleRecords();
             c.currentPhase = Phase::offered;
             c.consentTitle = QStringLiteral("Take notes for this Zoom call?");
         }},
        {QStringLiteral("offered-model-missing"),
         [](StillCoordinator &c, SettingsStore &) {
             c.recordList = sampleRecords();
             c.currentPhase = Phase::offered;
             c.ready = false;
         }},
        {QStringLiteral("preparing-model"),
         [](StillCoordinator &c, SettingsStore &) {
             c.recordList = sampleRecords();
             c.currentPhase = Phase::preparing;
             c.preparing = true;
             c.ready = false;
             c.progress = 0.4;
         }},
        {QStringLiteral("recording"),
         [](StillCoordinator &c, SettingsStore &) {
             c.recordList = sampleRecords();
             // Only the first record turns live; any others in the list stay as sampled.
             c.recordList[0] = liveRecord(c.recordList[0]);
             c.currentPhase = Phase::recording;
         }},
        {QStringLiteral("recording-paused"),
         [](StillCoordinator &c, SettingsStore &) {
             c.recordList = sampleRecords();
             c.currentPhase = Phase::recording;
             c.micPaused = true;
         }},
        {QStringLiteral("summary-notes"),
         [](StillCoordinator &c, SettingsStore &) { c.recordList = {summarizedRecord()}; }},
        {QStringLiteral("summary-unavailable"),
         [](StillCoordinator &c, SettingsStore &) {
             c.recordList = sampleRecords();
             c.recordList[0].notes.reset();
             c.availability = MeetingSummaryAvailability::unavailable(QStringLiteral(
                 "Apple Intelligence is still preparing its local model. Try summarizing later; transcript and export "
                 "still work."));
         }},
        {QStringLiteral("summary-generate"),
         [](StillCoordinator &c, SettingsStore &) {
             // The same record without notes as in the scene before, but with availability left at
             // its default. That value is the only difference between the two set-ups.
             c.recordList = sampleRecords();
             c.recordList[0].notes.reset();
         }},
        {QStringLiteral("finishing"),
         [](StillCoordinator &c, SettingsStore &) {
             c.recordList = sampleRecords();
             // The record's status and the coordinator's phase are separate fields, so a finishing
             // meeting has to set both.
             c.recordList[0].status = MeetingStatus::summarizing;
             c.currentPhase = Phase::finishing;
         }},
    };
}

// Lays the widget out at the given size, paints it into an image and writes the PNG under the
// given name. It returns false when the file cannot be written. The widget stays with the caller
// and remains shown afterwards.
bool save(QWidget &widget, const QSize &size, const QDir &out, const QString &name)
{
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.resize(size);
    widget.show();
    // Lets posted layout and update events run, so the widget is not painted with its geometry
    // half settled.
    QCoreApplication::processEvents();
    // Twice the logical size: the 1000 by 700 page becomes a 2000 by 1400 pixel PNG.
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // render() below leaves out the window background, so the widget's own window colour is laid
    // down first.
    image.fill(widget.palette().color(QPalette::Window));
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    // The painter must let go of the image before it is saved.
    painter.end();
    return image.save(out.filePath(name + QStringLiteral(".png")));
}

// Builds the page for one scene from the bottom up: settings, coordinator, scene changes,
// services, then the page. The page takes the coordinator and settings by reference here, so both
// are declared earlier and outlive it.
bool renderPage(const Scene &scene, const QDir &out)
{
    // The settings live in a throwaway folder, one per scene, so no scene sees what another
    // stored. The folder is declared before QSettings, which therefore writes its last changes
    // before the folder is removed.
    QTemporaryDir folder;
    QSettings domain(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    SettingsStore settings(domain, {QStringLiteral("en")});
    // Must come before setUp: "welcome-set-up" switches this off again, and the reverse order
    // would undo that.
    settings.setMeetingNotesEnabled(true);
    StillCoordinator coordinator;
    scene.setUp(coordinator, settings);
    MeetingNotesSectionServices services;
    // A plain label takes the place of the preferences form. Each call makes a new one without a
    // parent, for the page to adopt.
    services.preferences = [] { return new QLabel(QStringLiteral("Meeting preferences form")); };
    services.detailViews.summary = &MeetingSummaryTab::make;
    services.detailViews.transcript = [](const MeetingRecord &record, const QSet<QUuid> &highlighted,
                                         std::function<void(const QString &)> rename) -> MeetingRecordView * {
        return new MeetingTranscriptView(record, highlighted, std::move(rename));
    };
    MeetingNotesSection page(coordinator, settings, services);
    // The scene assigned the coordinator's fields directly, so the page is refreshed once before
    // it is drawn.
    page.refresh();
    return save(page, QSize(1000, 700), out, scene.name);
}

// Opens one of the detail view's sheets over the summarized meeting and
// draws the sheet alone.
bool renderSheet(const QString &name, const std::function<void(StillCoordinator &)> &setUp,
                 const std::function<QDialog *(MeetingDetailView &)> &openSheet, const QDir &out)
{
    StillCoordinator coordinator;
    // The record goes in before setUp, because the reminders set-up reads action item ids out of
    // this very list.
    coordinator.recordList = {summarizedRecord()};
    setUp(coordinator);
    MeetingDetailHostedViews hosted;
    hosted.summary = &MeetingSummaryTab::make;
    MeetingDetailView view(coordinator, coordinator.recordList.constFirst(), hosted);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    // The sheet is borrowed, not deleted here. The callback may return null when no sheet opened.
    QDialog *sheet = openSheet(view);
    // The loads answer at once; their ends arrive on the next turns.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    // A null sheet counts as a failure and is never dereferenced, since && stops there. Otherwise
    // the sheet is drawn at the size it already has.
    return sheet && save(*sheet, sheet->size(), out, name);
}

// The whole summary column of the summarized meeting, action items included.
bool renderSummaryColumn(const QDir &out)
{
    StillCoordinator coordinator;
    coordinator.recordList = {summarizedRecord()};
    MeetingDetailHostedViews hosted;
    hosted.summary = &MeetingSummaryTab::make;
    MeetingDetailView view(coordinator, coordinator.recordList.constFirst(), hosted);
    // At 1700 this is far taller than the 700 used for the page, which leaves the long column
    // room.
    return save(view, QSize(820, 1700), out, QStringLiteral("summary-full-column"));
}

// Each renderSheet call stands to the left of "&& ok", so a failed sheet does not keep the later
// ones from being drawn, while the failure still reaches the result.
bool renderSheets(const QDir &out)
{
    CalendarEventSnapshot standup;
    standup.id = QStringLiteral("standup");
    standup.title = QStringLiteral("Team standup");
    standup.startDate = summarizedRecord().startedAt - 600;
    // Comes from a different record than the one renderSheet builds, but the event id is the
    // constant "release-planning", so this candidate still matches that record's link.
    const CalendarEventSnapshot linked = *summarizedRecord().calendarLink;
    bool ok = renderSheet(
        QStringLiteral("calendar-sheet"),
        [&](StillCoordinator &c) {
            c.candidates = {linked, standup};
        },
        [](MeetingDetailView &view) -> QDialog * {
            // The sheet is fetched right after the load starts; the event turns in renderSheet
            // then deliver the candidates to it.
            view.loadCalendar();
            return view.calendarSheet();
        },
        out);
    ok = renderSheet(
             QStringLiteral("calendar-sheet-refused"),
             [](StillCoordinator &c) {
                 // Candidates stay at their default here; the refusal is carried by the status
                 // text alone.
                 c.status = QStringLiteral(
                     "Calendar access was not granted. Enable Velmora Vrell in System Settings → Privacy & "
                     "Security → Calendars, then try Link Calendar again.");
             },
             [](MeetingDetailView &view) -> QDialog * {
                 view.loadCalendar();
                 return view.calendarSheet();
             },
             out)
        && ok;
    ok = renderSheet(
             QStringLiteral("reminders-sheet-result"),
             [](StillCoordinator &c) {
                 c.lists = {{QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("Personal")},
                            {QStringLiteral("home"), QStringLiteral("Home"), QStringLiteral("Personal")}};
                 // Taken from the coordinator's own record, because another summarizedRecord()
                 // call would give ids that match no row in this sheet.
                 const QList<MeetingActionItem> items = c.recordList.constFirst().notes->actionItems;
                 // One outcome per item: the first created, the second already there, the third
                 // failed. The failed one has a message but no reminder id.
                 c.writeResult = MeetingReminderWriteResult{
                     {{items[0].id, QStringLiteral("r1"), MeetingReminderDisposition::created, std::nullopt},
                      {items[1].id, QStringLiteral("r2"), MeetingReminderDisposition::alreadyExists, std::nullopt},
                      {items[2].id, std::nullopt, MeetingReminderDisposition::failed,
                       QStringLiteral("Could not confirm this reminder was saved. The list went away. Retry checks "
                                      "for an existing copy first.")}}};
             },
             [](MeetingDetailView &view) -> QDialog * {
                 view.loadReminders();
                 // The lists have to arrive before one can be chosen below, so the event loop is
                 // turned here as well as in renderSheet.
                 for (int turn = 0; turn < 3; ++turn)
                     QCoreApplication::processEvents();
                 MeetingRemindersSheet *sheet = view.remindersSheet();
                 // Checks all three items, so every entry in the prepared result has a checked
                 // item to belong to.
                 for (const MeetingActionItem &item : view.record().notes->actionItems)
                     sheet->setChecked(item.id, true);
                 sheet->chooseList(QStringLiteral("work"));
                 // Comes last, once items and list are chosen. The turns renderSheet runs after
                 // this callback give the result time to arrive.
                 sheet->addReminders();
                 return sheet;
             },
             out)
        && ok;
    ok = renderSheet(
             QStringLiteral("reminders-sheet-choosing"),
             [](StillCoordinator &c) {
                 c.lists = {{QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("Personal")}};
             },
             [](MeetingDetailView &view) -> QDialog * {
                 view.loadReminders();
                 for (int turn = 0; turn < 3; ++turn)
                     QCoreApplication::processEvents();
                 // Only the first item is checked and addReminders() is not called, so the sheet
                 // stays at the choosing stage.
                 view.remindersSheet()->setChecked(view.record().notes->actionItems.constFirst().id, true);
                 return view.remindersSheet();
             },
             out)
        && ok;
    return renderSheet(
               QStringLiteral("rename-sheet"), [](StillCoordinator &) {},
               [](MeetingDetailView &view) -> QDialog * {
                   // Must be a speaker in the record's roster; summarizedRecord() puts "speaker-1"
                   // there.
                   view.beginRename(QStringLiteral("speaker-1"));
                   return view.renameSheet();
               },
               out)
        && ok;
}

// Stacks two bubbles in one picture, a filled one above one with a default state. The layout hands
// both to the frame, which deletes them when it leaves scope.
bool renderBubble(const QDir &out)
{
    QWidget frame;
    auto *column = new QVBoxLayout(&frame);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(new MeetingCoachBubble(
        MeetingCoachBubbleState{QStringLiteral("Ask who owns the launch checklist before moving on."),
                                std::nullopt,
                                true,
                                {QStringLiteral("Launch topics"), QStringLiteral("Pricing notes")}},
        {}, DisplayAccessibilityOptions{}));
    column->addWidget(new MeetingCoachBubble(MeetingCoachBubbleState{}, {}, DisplayAccessibilityOptions{}));
    // Takes up the spare height, so the bubbles are not stretched to fill the frame.
    column->addStretch(1);
    return save(frame, QSize(440, 320), out, QStringLiteral("coach-bubble"));
}

// The coach panel running with a suggestion, then idle after a stop.
bool renderCoachPanel(const QDir &out)
{
    // Both coaches are declared before the frame, so the views that refer to them are destroyed
    // first.
    GalleryCoach running;
    running.suggest();
    GalleryCoach idle;
    QWidget frame;
    auto *column = new QVBoxLayout(&frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new MeetingCoachView(running.coach, {}, {}));
    column->addWidget(new MeetingCoachView(idle.coach, {}, {}));
    column->addStretch(1);
    return save(frame, QSize(720, 340), out, QStringLiteral("coach-panel"));
}

bool renderGuidanceSheet(const QDir &out)
{
    GalleryCoach coach;
    // The callback answers with an empty list whenever the sheet calls it. The coach is declared
    // first because the sheet is built on it.
    MeetingCoachGuidanceSheet sheet(coach.coach, [](QWidget *, qsizetype) { return QStringList(); });
    return save(sheet, QSize(600, 620), out, QStringLiteral("coach-guidance-sheet"));
}

// The setup sheet as the user meets it: switched off, preparing the model
// with a refused calendar, and ready.
bool renderSetup(const QDir &out)
{
    // One row per picture, spread below over the settings, the coordinator and the services.
    // languageModel is a message and download a fraction such as 0.37; only the last row sets the
    // latter.
    struct Step {
        QString name;
        bool enabled;
        bool preparing;
        std::map<MeetingSetupPermission, PermissionStatus> statuses;
        std::optional<QString> languageModel;
        // The language model's download, when it runs.
        std::optional<double> download = std::nullopt;
    };
    using P = MeetingSetupPermission;
    const std::vector<Step> steps{
        {QStringLiteral("setup-off"),
         false,
         false,
         {{P::microphone, PermissionStatus::NotDetermined},
          {P::calendar, PermissionStatus::NotDetermined},
          {P::reminders, PermissionStatus::NotDetermined}},
         QStringLiteral("Apple Intelligence is still preparing its local model. Try summarizing later; transcript "
                        "and export still work.")},
        {QStringLiteral("setup-preparing"),
         true,
         true,
         {{P::microphone, PermissionStatus::Granted},
          {P::calendar, PermissionStatus::Denied},
          {P::reminders, PermissionStatus::NotDetermined}},
         std::nullopt},
        {QStringLiteral("setup-ready"),
         true,
         false,
         {{P::microphone, PermissionStatus::Granted},
          {P::calendar, PermissionStatus::Granted},
          {P::reminders, PermissionStatus::Granted}},
         std::nullopt},
        {QStringLiteral("setup-language-model-downloading"),
         true,
         false,
         {{P::microphone, PermissionStatus::Granted},
          {P::calendar, PermissionStatus::Granted},
          {P::reminders, PermissionStatus::Granted}},
         QStringLiteral("Apple Intelligence is still preparing its local model. Try summarizing later; transcript "
                        "and export still work."),
         0.37},
    };
    bool ok = true;
    for (const Step &step : steps) {
        // A new folder for each step, so a step that leaves a setting alone gets its default and
        // not an earlier step's value.
        QTemporaryDir folder;
        QSettings domain(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        SettingsStore settings(domain, {QStringLiteral("en")});
        settings.setMeetingNotesEnabled(step.enabled);
        settings.setMeetingCalendarLinking(true);
        StillCoordinator coordinator;
        // False for "setup-off", which is not enabled, and for "setup-preparing", which is still
        // at work; true for the other two steps.
        coordinator.ready = step.enabled && !step.preparing;
        coordinator.preparing = step.preparing;
        // Only the preparing step has a progress value. The others pass none at all, which is
        // different from passing zero.
        coordinator.progress = step.preparing ? std::optional<double>(0.4) : std::nullopt;
        coordinator.currentPhase = step.preparing ? MeetingCoordinatorPhase::preparing : MeetingCoordinatorPhase::idle;
        // This is the download's progress. The message in step.languageModel takes another path,
        // through the services below.
        coordinator.languageModel = step.download;
        const auto statuses = step.statuses;
        // The first callback answers within the call, from its own copy of the step's statuses.
        // The next two do nothing, and the completion handed to the second is not called, so no
        // permission changes while the sheet is drawn.
        MeetingSetupServices services{
            {[statuses](const std::function<void(MeetingSetupModel::Statuses)> &answer) { answer(statuses); },
             [](P, MeetingSetupModel::Completion) {}, [](P) {}},
            [language = step.languageModel] { return language; },
        };
        MeetingSetupView sheet(
            coordinator, settings, [] { return true; }, {}, services);
        // A download is drawn where its row is, at the foot of the sheet.
        if (step.download) {
            // Not a no-op: an explicit resize marks the widget as sized, so show() keeps this size
            // and does not adjust it to the size hint.
            sheet.resize(sheet.size());
            sheet.show();
            // The scroll bar's maximum is known only once the layout has run; read earlier, it
            // could still be zero and the sheet would stay at the top.
            QCoreApplication::processEvents();
            if (auto *scroller = sheet.findChild<QScrollArea *>())
                scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
        }
        ok = save(sheet, sheet.size(), out, step.name) && ok;
    }
    return ok;
}

// Builds 18 lines whose speakers depend on the status. A recording meeting knows only "you" and
// "others"; any other status uses separate speakers. Each call makes new ids.
MeetingRecord sampleTranscript(MeetingStatus status)
{
    MeetingRecord meeting;
    meeting.id = QUuid::createUuid();
    meeting.startedAt = 800000000;
    meeting.status = status;
    // Holds the speaker keys of both variants, so every id used below has a name whichever status
    // is asked for.
    meeting.roster = {{QStringLiteral("you"), QStringLiteral("You")},
                      {QStringLiteral("others"), QStringLiteral("Others")},
                      {QStringLiteral("speaker:1"), QStringLiteral("Priya")},
                      {QStringLiteral("speaker:2"), QStringLiteral("Speaker 2")}};
    const QStringList speakers{QStringLiteral("you"), QStringLiteral("speaker:1"), QStringLiteral("speaker:2")};
    const QStringList said{
        QStringLiteral("Let's start with the release plan for next week."),
        QStringLiteral("The installer is ready; the last open question is who writes the announcement."),
        QStringLiteral("I can take the announcement if someone reviews the wording by Thursday."),
        QStringLiteral("Then Priya reviews it, and we ship on Monday morning."),
        QStringLiteral("Agreed. I'll also move the support rota so someone is on call over the weekend."),
        QStringLiteral("Good. Anything else before we close?"),
    };
    for (int index = 0; index < 18; ++index) {
        MeetingSegment line;
        line.id = QUuid::createUuid();
        // While recording, even lines are "you" and odd ones "others". Otherwise the three
        // speakers take turns: index 4 gives 4 % 3 = 1, which is "speaker:1".
        line.speakerID = status == MeetingStatus::recording
            ? (index % 2 ? QStringLiteral("others") : QStringLiteral("you"))
            : speakers[index % speakers.size()];
        // The first lines start at 3590, 3597.5 and 3605, so the times pass 3600 early on. The
        // last starts at 3717.5. Each line lasts 6, leaving a gap of 1.5.
        line.start = 3590 + index * 7.5;
        line.end = line.start + 6;
        // Six texts over 18 lines, so each text appears three times.
        line.text = said[index % said.size()];
        meeting.segments.append(line);
    }
    return meeting;
}

// The transcript tab: a live meeting paused with new lines below, a saved
// one with a summary source, and a search of the saved one.
bool renderTranscripts(const QDir &out)
{
    bool ok = true;
    {
        // Not const, because more lines are appended to it once the view is up.
        MeetingRecord live = sampleTranscript(MeetingStatus::recording);
        MeetingTranscriptView view(live, {}, {});
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(820, 620);
        view.show();
        QCoreApplication::processEvents();
        // Has to come before setRecord() below: the extra lines must arrive while following is off
        // to end up as new lines out of view.
        view.followCheckBox()->click();
        for (int index = 0; index < 3; ++index) {
            MeetingSegment line = live.segments.last();
            // The line is copied from the last segment, so without a fresh id several segments
            // would share one.
            line.id = QUuid::createUuid();
            line.start += 7.5;
            live.segments.append(line);
        }
        view.setRecord(live);
        ok = save(view, QSize(820, 620), out, QStringLiteral("transcript-live")) && ok;
    }
    // Shared by the two views below. The highlighted ids have to come from this same record, as
    // another call would generate different ones.
    const MeetingRecord saved = sampleTranscript(MeetingStatus::completed);
    {
        MeetingTranscriptView view(saved, {saved.segments[2].id, saved.segments[3].id}, {});
        ok = save(view, QSize(820, 620), out, QStringLiteral("transcript-saved")) && ok;
    }
    {
        MeetingTranscriptView view(saved, {}, {});
        // Two of the six texts contain this word and each is used three times, so 6 of the 18
        // lines match.
        view.setSearch(QStringLiteral("announcement"));
        ok = save(view, QSize(820, 620), out, QStringLiteral("transcript-search")) && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    return runGallery(argc, argv, "meeting-notes-gallery", [](const QDir &out) {
        bool ok = true;
        // The render call comes first in each of these expressions, so everything is drawn even
        // after a failure, and the result is true only if every picture was saved.
        for (const Scene &scene : scenes())
            ok = renderPage(scene, out) && ok;
        ok = renderCoachPanel(out) && ok;
        ok = renderGuidanceSheet(out) && ok;
        ok = renderSetup(out) && ok;
        ok = renderTranscripts(out) && ok;
        ok = renderSummaryColumn(out) && ok;
        ok = renderSheets(out) && ok;
        return renderBubble(out) && ok;
    });
}
