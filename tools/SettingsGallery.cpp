// Renders the settings window on each pane built here (agent integrations
// over a private agent home, its groups open; the signed-in account's
// meeting notes over a coordinator standing still), the states of the
// recognition card and the meeting preferences, to PNGs for review:
//   settings-gallery --out DIR
#include "AgentIntegrations/AgentIntegrationsBundledSkills.h"
#include "AgentIntegrations/AgentIntegrationsModel.h"
#include "Clock.h"
#include "GalleryCoach.h"
#include "GalleryMeetings.h"
#include "GallerySettingsStandIns.h"
#include "GalleryTool.h"
#include "RunBlocking.h"
#include "Support/HistoryStore.h"
#include "Support/SettingsStore.h"
#include "Support/UpdateController.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/MeetingNotes/MeetingNotesSection.h"
#include "UI/MeetingNotes/MeetingSummaryTab.h"
#include "UI/Settings/AboutSettings.h"
#include "UI/Settings/MeetingPreferencesCoordinating.h"
#include "UI/Settings/MeetingSettingsView.h"
#include "UI/Settings/RecognitionSettingsView.h"
#include "UI/Settings/SettingsDesktop.h"
#include "UI/Settings/SettingsDictation.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Windows/AgentIntegrationsPage.h"
#include "UI/Windows/AgentPlatformRow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>

using namespace vrell;

namespace {

// A meeting notes coordinator standing still while it prepares the speech
// model, or once that is ready, while the language model downloads.
class StandInMeetingCoordinator final : public MeetingPreferencesCoordinating {
public:
    explicit StandInMeetingCoordinator(LiveMeetingCoach &coach)
        : m_coach(coach)
    {
    }

    MeetingCoordinatorPhase phase() const override { return MeetingCoordinatorPhase::idle; }
    // Speech model readiness is read off the language model's progress: once that holds a figure,
    // even 0.0, the speech model counts as ready.
    bool modelReady() const override { return languageModel.has_value(); }
    std::optional<double> modelProgress() const override
    {
        return languageModel ? std::nullopt : std::optional<double>(0.42);
    }
    std::optional<double> languageModelProgress() const override { return languageModel; }
    std::optional<QString> statusMessage() const override
    {
        if (languageModel)
            return std::nullopt;
        return QStringLiteral("Downloading the meeting recognition model…");
    }
    bool preparingModels() const override { return !languageModel; }
    // The member is a reference, so this const method can still hand out a mutable coach.
    LiveMeetingCoach *coach() const override { return &m_coach; }
    std::optional<QString> summaryUnavailableMessage() const override { return std::nullopt; }
    void setMeetingNotesEnabled(bool) override { }
    void settingsChanged() override { }
    // The co_return makes this a coroutine, so callers get a task that completes without preparing
    // anything.
    QCoro::Task<void> prepareModels() override { co_return; }
    void cancelPreparation() override { }
    void declineConsent() override { }
    void stop() override { }

    // The one switch between the two states. Empty: modelProgress gives 0.42, the status message
    // is set and preparingModels is true. Set to 0.37: modelReady turns true, modelProgress and
    // the message go empty, preparingModels turns false and languageModelProgress gives 0.37. It
    // is a plain field, so changing it notifies no view.
    std::optional<double> languageModel;

private:
    // Borrowed, not owned: the coach must outlive this coordinator.
    LiveMeetingCoach &m_coach;
};

// Shown at `size`, once `settled` holds (checked as events arrive).
bool save(
    QWidget &view, const QSize &size, const QDir &out, const QString &name,
    const std::function<bool()> &settled = [] { return true; })
{
    // Has to be set before show(): the widget then counts as shown and is laid out, but no window
    // appears on the desktop.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(size);
    view.show();
    // Tested before the first wait, so the default condition passes straight through. Otherwise
    // this sleeps until an event arrives and tests again, with no deadline: a condition passed
    // here must come true through events.
    while (!settled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Comes after the wait because the condition may itself change the view, as agentsOpened does
    // when it opens the groups.
    settleEvents();
    // Long panes whole, their lower cards included.
    return saveWhole(view, size, out, name);
}

// The settings, dictation and desktop are shared by the pictures and changed along the way, so
// order matters: the panes come first, then the not-ready states, which are never set back. A
// picture added at the end inherits those changes.
bool render(const QDir &out)
{
    // Declared before the settings and history whose files lie in it, so it is destroyed after
    // them; QSettings may still write its file when it goes.
    QTemporaryDir state;
    QSettings domain(state.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    SettingsStore settings(domain, {});
    HistoryStore history(state.filePath(QStringLiteral("history.json")));
    StandInDictation dictation(settings, history);
    StandInDesktop desktop;
    // Each save stands to the left of "&& saved", so a failure is remembered but the later
    // pictures are still attempted.
    bool saved = true;

    // The signed-in account's meeting notes, with its library.
    StillCoordinator meetingNotes;
    meetingNotes.recordList = sampleRecords();
    settings.setMeetingNotesEnabled(true);
    // Builds a new page at each call over the same coordinator and settings, so one factory serves
    // all the windows below. It captures by reference, as do the other factories: the locals must
    // outlive the windows.
    const auto meetingPage = [&meetingNotes, &settings]() -> QWidget * {
        MeetingNotesSectionServices services;
        services.detailViews.summary = &MeetingSummaryTab::make;
        return new MeetingNotesSection(meetingNotes, settings, services);
    };
    // The About page as the application shows it, with its Updates card
    // offering a newer release.
    SystemClock clock;
    // The running version is 1.4.2 and the release handed back is 1.5.0, which makes it the newer
    // one. The lambda answers the check itself, so no release is fetched over the network.
    UpdateController updates(domain, QStringLiteral("1.4.2"), Updater::SystemVersion{14, 0, 0}, clock,
                             []() -> QCoro::Task<Updater::Release> {
                                 co_return Updater::Release{1, QStringLiteral("1.5.0"), QStringLiteral("13.0"),
                                                            QUrl(QStringLiteral("https://example.com/download"))};
                             });
    // Waits for the check to finish, so that its result is there before the first About page is
    // built.
    runBlocking(updates.check(true));
    static_cast<void>(updates.takePendingNotice());
    const auto aboutPage = [&updates]() -> QWidget * {
        AboutSettings::Arguments arguments = AboutSettings::installed();
        // The same version as the controller was given, so that the page and its Updates card
        // agree.
        arguments.version = QStringLiteral("1.4.2");
        arguments.updates = &updates;
        arguments.onCheckForUpdates = [] {};
        return new AboutSettings(std::move(arguments));
    };
    // Builds a fresh window opened at the given section. Without an integrations factory, that
    // page gets no entry at all rather than an empty function.
    const auto window = [&](SettingsSection section, SettingsView::PageFactory integrations = {}) {
        SettingsView::Arguments arguments;
        if (integrations)
            arguments.pages[SettingsSection::integrations] = std::move(integrations);
        arguments.pages[SettingsSection::meetings] = meetingPage;
        arguments.pages[SettingsSection::about] = aboutPage;
        arguments.hasMeetings = true;
        arguments.dictation = &dictation;
        arguments.desktop = &desktop;
        arguments.accountName = QStringLiteral("Ada Lovelace");
        arguments.accountEmail = QStringLiteral("ada@example.com");
        arguments.accountID = QStringLiteral("gallery");
        arguments.onSignOut = [] {};
        arguments.initialSection = section;
        // Drawn at once, without the banner's slide.
        arguments.reduceMotion = true;
        return std::make_unique<SettingsView>(std::move(arguments));
    };
    // One agent set up and another's files customised, so that every kind
    // of group shows; drawn once the statuses are read, with its groups open.
    QTemporaryDir agentHome;
    // Each call makes a new installer over the same directory. What one installs is found by the
    // next because it lies on disk, not in the object.
    const auto installer = [home = agentHome.path()] {
        return AgentIntegrationInstaller(home, {}, AgentIntegrationsBundledSkills::data());
    };
    installer().install(AgentPlatform::claudeCode);
    // Opening a file for writing does not create its directories, so they are made first.
    QDir(agentHome.path()).mkpath(QStringLiteral(".agents/skills/velmora-chat"));
    QFile customised(agentHome.filePath(QStringLiteral(".agents/skills/velmora-chat/SKILL.md")));
    saved = customised.open(QIODevice::WriteOnly) && customised.write("my own notes\n") > 0 && saved;
    // Flushes the buffered text to disk, so that the page finds it when it reads the statuses.
    customised.close();
    // Null until a window calls the factory, and null again once the page is deleted with its
    // window.
    QPointer<AgentIntegrationsPage> agents;
    // A condition with a side effect: it is false until the page exists and its managed toggle is
    // shown, then opens the groups and returns true. isVisibleTo asks about the toggle relative to
    // the page, whether or not the page itself is on show.
    const auto agentsOpened = [&agents] {
        if (!agents || !agents->managedToggle()->isVisibleTo(agents))
            return false;
        for (AgentPlatform platform : allAgentPlatforms)
            agents->row(platform)->stepsToggle()->setChecked(true);
        agents->managedToggle()->setChecked(true);
        return true;
    };

    for (SettingsSection section : SettingsSections::allCases) {
        const auto view = window(section, [&] {
            // The page takes the model by reference, so the model is made first and parented
            // afterwards. As a child it is deleted with the page, after the page's own destructor
            // has run.
            auto *model = new AgentIntegrationsModel(installer);
            agents = new AgentIntegrationsPage(*model, false);
            model->setParent(agents);
            return agents.data();
        });
        // The title becomes the file name in lower case with dashes: "Two Words" would give
        // "pane-two-words". Only the integrations pane has to wait; the std::function cast gives
        // the two lambdas a common type.
        saved = save(
                    *view, SettingsView::idealSize, out,
                    QStringLiteral("pane-")
                        + SettingsSections::title(section).toLower().replace(QLatin1Char(' '), QLatin1Char('-')),
                    section == SettingsSection::integrations ? std::function<bool()>(agentsOpened)
                                                             : [] { return true; })
            && saved;
    }

    // Panes opened in the other appearance and switched to this one, as when
    // the desktop changes its style while the window is open.
    const QPalette current = QApplication::palette();
    for (const SettingsSection section : {SettingsSection::overview, SettingsSection::meetings}) {
        // Dark goes to the light standard palette and light to the dark one, before the window is
        // built, so that its widgets first take their colours from the other appearance.
        VelmoraBrand::setApplicationPalette(
            VelmoraBrand::isDark(current) ? VelmoraBrand::withBrandColours(QApplication::style()->standardPalette())
                                          : VelmoraBrand::darkPalette());
        const auto view = window(section);
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(SettingsView::idealSize);
        view->show();
        // Lets the view handle its showing under the other palette; switched back at once, it
        // might never have taken those colours on.
        QCoreApplication::processEvents();
        // Also restores the application's palette for the pictures that follow.
        VelmoraBrand::setApplicationPalette(current);
        saved = save(*view, SettingsView::idealSize, out,
                     QStringLiteral("switched-")
                         + SettingsSections::title(section).toLower().replace(QLatin1Char(' '), QLatin1Char('-')))
            && saved;
    }

    // The overview while setting up, with an undelivered dictation and the banner.
    dictation.status = QStringLiteral("Couldn't type into the app. Copy your words below.");
    dictation.banner = true;
    dictation.listening = false;
    dictation.state = TranscriberState::downloading(0.42);
    desktop.accessibility = PermissionStatus::Denied;
    // The temporary window lives until the end of the full expression, so it is still there while
    // save draws it.
    saved = save(*window(SettingsSection::overview), {960, 1100}, out, QStringLiteral("overview-not-ready")) && saved;

    struct Card {
        QString name;
        TranscriberState state;
    };
    for (const Card &card : {Card{QStringLiteral("recognition-missing"), TranscriberState::modelMissing()},
                             Card{QStringLiteral("recognition-downloading"), TranscriberState::downloading(0.42)},
                             Card{QStringLiteral("recognition-failed"),
                                  TranscriberState::failed(QStringLiteral("The download was interrupted."))}}) {
        // Set before the view is built, so that the card starts out in this state.
        dictation.state = card.state;
        RecognitionSettingsView view(dictation, true);
        saved = save(view, {640, 460}, out, card.name) && saved;
    }

    // The meeting preferences while the meeting model is prepared.
    settings.setMeetingNotesEnabled(true);
    settings.setMeetingKeepRecordings(true);
    settings.setMeetingCalendarLinking(true);
    settings.setMeetingSummaryLanguage(QStringLiteral("pt-BR"));
    GalleryCoach coach;
    // Coach, coordinator and view are declared in this order so that they are destroyed in
    // reverse, each before what it refers to.
    StandInMeetingCoordinator meetings(coach.coach);
    MeetingSettingsView preferences(
        meetings, settings,
        {.hotkeyName = [](const Hotkey &) { return QStringLiteral("⌃⌘M"); }, .chooseReferences = {}});
    saved = save(preferences, {760, 1900}, out, QStringLiteral("meeting-preferences")) && saved;
    // Only after the first picture is saved, as this moves the coordinator on to its second state.
    // A second view is built for it, since nothing tells the first one of the change.
    meetings.languageModel = 0.37;
    MeetingSettingsView downloading(
        meetings, settings,
        {.hotkeyName = [](const Hotkey &) { return QStringLiteral("⌃⌘M"); }, .chooseReferences = {}});
    saved = save(downloading, {760, 1900}, out, QStringLiteral("meeting-preferences-language-model")) && saved;
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    return runGallery(argc, argv, "settings-gallery", render);
}
