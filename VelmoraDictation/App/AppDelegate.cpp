/*
 * Runs the application's life around the signed-in account: controllers, status item, workspace
 * window, updates and quitting. A user change reaches authenticationChanged(), which ends the old
 * account, waits for retired meeting notes to shut down and then installs a new DictationSet with
 * its own stores. Sign-out, suspension and quitting end the account in a similar way. A new
 * m_accountLifecycle marks an install that is still waiting as out of date, and
 * m_controllerGeneration counts the sets. Quitting starts at requestQuit() and finishes with
 * readyToQuit().
 */
#include "AppDelegate.h"

#include "App/MeetingNotesPage.h"
#include "App/MeetingSetupSheet.h"
#include "Authentication/AuthServiceSettings.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "Permissions/Permissions.h"
#include "Platform/SessionEvents.h"
#include "Support/AccountStorage.h"
#include "Support/AppPaths.h"
#include "Support/DefaultsDomains.h"
#include "Support/HistoryStore.h"
#include "Support/RuntimeDiagnostics.h"
#include "Support/SettingsStore.h"
#include "TranscriberFactory.h"
#include "UI/Settings/AboutSettings.h"
#include "UI/Settings/SettingsDictation.h"
#include "UI/Windows/StatusItem.h"
#include "UI/Windows/WorkspaceWindow.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <qcoro/qcorofuture.h>

namespace vrell {

namespace {

Q_LOGGING_CATEGORY(shellLog, "vrell.shell")

QStringList supportedLanguageCodes()
{
    QStringList codes;
    for (const SupportedLanguage &language : TranscriberFactory::supportedLanguages())
        codes.append(language.code);
    return codes;
}

QString sharedHistoryPath()
{
    return AppPaths::stateDir() + QStringLiteral("/history.json");
}

QString accountHistoryPath(const QString &userID)
{
    // Each account gets a folder of its own, so its history stays apart from the shared file used
    // before an account is installed.
    return AppPaths::stateDir() + QStringLiteral("/Accounts/") + AccountStorage::accountKey(userID)
        + QStringLiteral("/history.json");
}

// Runs a task whose failure only needs logging.
QCoro::Task<void> runLogged(QCoro::Task<void> task, const char *what)
{
    // Catching here lets callers drop the returned task. `what` is a bare pointer that must last
    // until the task ends, so callers pass string literals.
    try {
        co_await task;
    } catch (const std::exception &error) {
        qCWarning(shellLog) << what << "failed:" << error.what();
    }
}

} // namespace

// The order of the members matters: workspaceSources() asks the status item at once whether it is
// in the tray, and statusItemSources() dereferences the update schedule, so both must exist by
// then. The other links are lambdas that look members up when called; those that use m_set or
// m_statusItemController must not run before these are made.
AppDelegate::AppDelegate(AppDelegateServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_defaults(DefaultsDomains::openShared())
    , m_diagnostics(std::make_unique<RuntimeDiagnostics>(m_services.clock, [] { return AppPaths::stateDir(); }))
    , m_credentials(m_services.keychain, *m_defaults, AuthServiceSettings::fromBuild().apiOrigin.host())
    , m_auth(m_services.authAPI, m_credentials, m_services.clock)
    , m_sharedSettings(std::make_unique<SettingsStore>(*m_defaults, supportedLanguageCodes()))
    , m_sharedHistory(std::make_unique<HistoryStore>(sharedHistoryPath()))
    , m_statusItem(std::make_unique<StatusItem>(m_services.statusItemAvailable, m_services.trayPanel))
    , m_settingsDesktop({
          .permissions = m_services.permissions,
          .recheckPermissions = m_services.recheckPermissions,
          .inputDevices = m_services.inputDevices,
          .loginItems = m_services.loginItems,
          .executablePath = m_services.executablePath,
          .systemSettings = m_services.systemSettings,
          .tell =
              [](const QString &message) {
                  auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Velmora Vrell"), message,
                                              QMessageBox::Ok);
                  // open() returns at once, so the box lives on the heap and deletes itself when
                  // it is closed.
                  box->setAttribute(Qt::WA_DeleteOnClose);
                  box->open();
              },
          .requestTypingAccess = m_services.requestTypingAccess,
      })
    , m_workspace(std::make_unique<WorkspaceWindowController>(
          workspaceSources(),
          WorkspaceWindowController::ShellOperations{
              .signOut = [this] { signOut(); },
              .menuRows = [this] { return StatusMenu::rows(m_statusItemController->snapshot()); },
              .perform = [this](StatusMenu::Action action) { perform(action); },
          }))
    , m_updateSchedule(std::make_unique<UpdateSchedule>(updateScheduleServices()))
    , m_statusItemController(
          std::make_unique<StatusItemController>(*m_statusItem, statusItemSources(), statusItemOperations()))
{
    // The device-wide controller serves until the first account is installed.
    m_set = std::make_unique<DictationSet>();
    // This first set holds a dictation controller but no settings or history of its own. Code that
    // uses m_set->settings therefore checks m_authenticatedUserID first.
    QPointer<AppDelegate> self(this);
    m_set->dictation = m_services.accounts.makeDictation(*m_sharedSettings, *m_sharedHistory, *m_diagnostics,
                                                         [self] { return self && self->m_auth.isAuthenticated(); });
    // Raised whenever m_set is replaced, so that pauseForUpdatePrompt() can notice a change of
    // controller.
    ++m_controllerGeneration;

    m_authenticationTimer.setInterval(m_services.revalidationInterval);
    m_quitLimitTimer.setSingleShot(true);
    // Limits how long requestQuit() waits for meeting notes to shut down.
    m_quitLimitTimer.setInterval(m_services.quitLimit);
    connect(&m_quitLimitTimer, &QTimer::timeout, this, &AppDelegate::quitLimitReached);
    // A phase change may also be the moment at which a waiting update notice can be shown, hence
    // the offer besides the two refreshes.
    connect(&m_meetingNotes, &AccountMeetingNotes::phaseChanged, this, [this] {
        m_statusItemController->refreshIcon();
        m_statusItemController->refreshMenu();
        m_updateSchedule->offerNotice();
    });
    connect(&m_meetingNotes, &AccountMeetingNotes::openRequested, this, &AppDelegate::openMeetingNotesWorkspace);
    connect(this, &AppDelegate::openMeetingNotesRequested, m_workspace.get(),
            &WorkspaceWindowController::openMeetingNotes);
    // The About page with the Updates card; the window goes before the schedule.
    m_workspace->setSectionPage(SettingsSection::about, [this] {
        AboutSettings::Arguments arguments = AboutSettings::installed();
        arguments.updates = &m_updateSchedule->updates();
        arguments.onCheckForUpdates = [this] { m_updateSchedule->checkOnRequest(); };
        return new AboutSettings(std::move(arguments));
    });
    m_workspace->setSectionPage(SettingsSection::meetings, [this] { return meetingNotesPage(); });
    m_workspace->setMeetingSetup(
        [this](std::function<void()> finished) { return meetingSetupSheet(std::move(finished)); });
}

AppDelegate::~AppDelegate()
{
    // The bridge reaches the controllers and the diagnostics below.
    if (m_services.companionBridge)
        m_services.companionBridge->stop();
    // Users go before what they use. The window's callbacks reach the status item controller and
    // the current set, the controller holds a reference to the status item, and the meeting notes
    // were built over the set's settings and dictation.
    m_workspace.reset();
    m_statusItemController.reset();
    m_statusItem.reset();
    m_meetingNotes.clear();
    m_set.reset();
}

// MARK: - Launch

void AppDelegate::launch()
{
    // A failure here is logged and the launch goes on.
    try {
        AppPaths::ensurePrivateDirectory(AppPaths::stateDir());
    } catch (const std::exception &error) {
        qCWarning(shellLog) << "The state directory could not be prepared:" << error.what();
    }
    if (m_services.knowledgeFolder) {
        try {
            m_services.knowledgeFolder->ensure();
        } catch (const std::exception &error) {
            qCWarning(shellLog) << "The knowledge folder could not be prepared:" << error.what();
        }
    }

    m_statusItemController->show();
    observeDictation();

    if (m_services.companionBridge) {
        QPointer<AppDelegate> self(this);
        // The bridge gets callbacks, not a controller, so it follows account changes. The first
        // returns a reference and cannot report a missing delegate, so it depends on the
        // destructor stopping the bridge before the controllers go.
        const bool started = m_services.companionBridge->start(
            [self]() -> AccountDictation & { return self->controller(); },
            [self]() -> std::optional<QString> {
                if (self && self->hasWorkspaceAccount())
                    return self->m_authenticatedUserID;
                return std::nullopt;
            },
            *m_diagnostics);
        // Forgetting a bridge that did not start keeps the destructor from stopping it.
        if (!started)
            m_services.companionBridge = nullptr;
    }

    // The window opens until the has-opened mark is set, and at every launch without a tray, where
    // there is no tray icon to open it from.
    if (!m_defaults->value(hasOpenedKey).toBool() || !m_statusItem->isInTray())
        openSettings();

    m_updateSchedule->start();

    observeSessionEvents();

    // Connected before restore() starts, so that a restored user arrives this way too.
    connect(&m_auth, &AuthStore::userChanged, this, [this] {
        std::optional<QString> id;
        if (m_auth.user())
            id = m_auth.user()->id;
        // Repeated signals for the same user are dropped: user A signalled twice is delivered
        // once, while A, nobody, A is delivered three times.
        if (id == m_lastDeliveredUserID)
            return;
        m_lastDeliveredUserID = id;
        // Delivered on a later turn, after the session store has settled.
        QMetaObject::invokeMethod(
            this, [this, id] { authenticationChanged(id); }, Qt::QueuedConnection);
    });

    // The delegate is passed as a parameter, not captured: parameters are copied into the
    // coroutine's frame, while captures would go with the temporary lambda as soon as this
    // statement ends.
    [](QPointer<AppDelegate> self) -> QCoro::Task<void> {
        QCoro::Task<void> restore = self->m_auth.restore();
        co_await restore;
        if (!self)
            co_return;
        // Until this is cleared, authenticationChanged() ignores a report of no user, so an
        // unfinished restore is not taken for a sign-out.
        self->m_restoringAuthentication = false;
        if (!self->m_auth.isAuthenticated())
            self->m_workspace->openSettingUp(false);
    }(this);

    connect(&m_authenticationTimer, &QTimer::timeout, this,
            [this] { runLogged(m_auth.revalidateIfNeeded(false), "Revalidation"); });
    m_authenticationTimer.start();

    recordShell(
        {{QStringLiteral("statusItem"), m_statusItem->isInTray() ? QStringLiteral("tray") : QStringLiteral("window")}});
}

void AppDelegate::observeDictation()
{
    // Called again for each installed set. Connections to an earlier controller or history end
    // when Qt destroys those objects, so nothing is disconnected here; the comparisons with m_set
    // ignore signals from a controller that is no longer current.
    AccountDictation *dictation = m_set->dictation.get();
    // Only a new dictation phase is a chance for the update prompt.
    auto stage = std::make_shared<DictationStage>(dictation->activity());
    connect(dictation, &AccountDictation::stateChanged, this, [this, dictation, stage] {
        if (dictation != m_set->dictation.get())
            return;
        m_statusItemController->refreshIcon();
        m_statusItemController->refreshMenu();
        // The last stage is shared with the lambda, so a change that leaves the stage alone
        // refreshes the icon and menu without offering the notice.
        if (dictation->activity() != *stage) {
            *stage = dictation->activity();
            m_updateSchedule->offerNotice();
        }
    });
    HistoryStore *history = &dictation->history();
    connect(history, &HistoryStore::stateChanged, this, [this, dictation] {
        if (dictation != m_set->dictation.get())
            return;
        recordHistoryError();
        m_statusItemController->refreshMenu();
    });
    // Loading happens as the store is made, before anyone listens.
    recordHistoryError();
    m_statusItemController->refreshIcon();
}

void AppDelegate::recordHistoryError()
{
    const std::optional<QString> &error = controller().history().persistenceError();
    // Compares with the last message recorded, and a cleared error does not reset it: A, none, A
    // is recorded once, but A, B, A three times.
    if (!error || error == m_recordedHistoryError)
        return;
    m_recordedHistoryError = error;
    m_diagnostics->record(QStringLiteral("error"), {{QStringLiteral("message"), *error}});
}

// MARK: - Accounts

bool AppDelegate::hasWorkspaceAccount() const
{
    // The IDs are compared because the auth store can already hold another user while the queued
    // authenticationChanged() has yet to run. In that gap the old account counts as absent.
    return !m_sessionSuspended && m_authenticatedUserID && m_auth.isAuthenticated() && m_auth.user()
        && m_auth.user()->id == *m_authenticatedUserID;
}

AccountAuthorization AppDelegate::authorizationFor(const QString &userID)
{
    QPointer<AppDelegate> self(this);
    // Bound to one ID, so a controller made for account A is refused as soon as B is signed in,
    // and also while the session is suspended.
    return [self, userID] {
        return self && self->hasWorkspaceAccount() && self->m_auth.user() && self->m_auth.user()->id == userID;
    };
}

std::optional<QString> AppDelegate::currentUserIDIfAuthenticated() const
{
    if (m_auth.isAuthenticated() && m_auth.user())
        return m_auth.user()->id;
    return std::nullopt;
}

void AppDelegate::retireMeetings()
{
    // Has to run before m_authenticatedUserID is reset, or the retired coordinator would carry an
    // empty account key.
    m_meetingNotes.retire(m_authenticatedUserID ? AccountStorage::accountKey(*m_authenticatedUserID) : QString());
}

void AppDelegate::authenticationChanged(const std::optional<QString> &userID)
{
    if (m_isTerminating)
        return;
    // A user who is already installed changes nothing, and neither does a missing user while the
    // sign-in is being restored or when no account is installed.
    if (userID) {
        if (m_authenticatedUserID == userID)
            return;
    } else if (m_restoringAuthentication || !m_authenticatedUserID) {
        return;
    }

    // The new ID makes an install that is still waiting for shut-downs give up when it resumes.
    const QUuid lifecycle = QUuid::createUuid();
    m_accountLifecycle = lifecycle;
    retireMeetings();
    // The ended controller stays in m_set until the next install replaces it, so controller() has
    // something to return in between.
    controller().endAuthenticatedSession();
    m_authenticatedUserID.reset();
    m_workspace->showSettingUp(false);

    // No install while suspended: resumeAccountSession() calls this method again with the user of
    // that moment.
    if (m_sessionSuspended)
        return;
    if (userID)
        installAfterShutdowns(this, m_meetingNotes.shutdowns(), lifecycle, *userID);
    else
        openSettings();
    m_statusItemController->refreshMenu();
}

QCoro::Task<void> AppDelegate::installAfterShutdowns(QPointer<AppDelegate> self, QList<AsyncEvent> retiring,
                                                     QUuid lifecycle, QString userID)
{
    QCoro::Task<void> shutdowns = AccountMeetingNotes::allEnded(std::move(retiring));
    co_await shutdowns;
    // The wait can be long, so everything is checked again. If B signs in while A's notes are
    // closing and the screen is then locked, the lifecycle no longer matches and B is not
    // installed from here.
    if (!self || self->m_accountLifecycle != lifecycle || self->m_sessionSuspended || self->m_isTerminating
        || self->currentUserIDIfAuthenticated() != userID)
        co_return;
    self->installAuthenticatedAccount(userID);
}

void AppDelegate::installAuthenticatedAccount(const QString &userID)
{
    auto set = std::make_unique<DictationSet>();
    try {
        // Opened before anything is replaced. On failure the previous, already ended set stays in
        // place and no account is marked as installed.
        set->defaults = AccountStorage::defaults(userID, *m_defaults);
    } catch (const std::exception &error) {
        qCWarning(shellLog) << "The account's settings could not be opened:" << error.what();
        return;
    }
    // Set before the controllers are made, because the authorization they receive compares this ID
    // through hasWorkspaceAccount().
    m_authenticatedUserID = userID;
    set->settings = std::make_unique<SettingsStore>(*set->defaults, supportedLanguageCodes());
    set->history = std::make_unique<HistoryStore>(accountHistoryPath(userID));
    set->dictation = m_services.accounts.makeDictation(*set->settings, *set->history, *m_diagnostics,
                                                       authorizationFor(userID));
    // The previous controller was ended by the change that led here.
    m_set = std::move(set);
    ++m_controllerGeneration;

    m_meetingNotes.install(
        m_services.accounts.makeMeetings(userID, *m_set->settings, *m_set->dictation, authorizationFor(userID)),
        *m_set->dictation);
    observeDictation();
    recordShell({{QStringLiteral("account"), QStringLiteral("installed")}});

    SettingsStore &settings = *m_set->settings;
    if (settings.onboardingComplete() && m_services.permissions.allGranted()) {
        m_workspace->showSettingUp(false);
        // With setup complete, the window comes forward if meeting setup needs its introduction,
        // if the has-opened mark is not set or if the window is already showing.
        if (settings.meetingSetupNeedsIntroduction() || !m_defaults->value(hasOpenedKey).toBool()
            || (workspaceWindow() && workspaceWindow()->isVisible()))
            openSettings();
        // While an update prompt is up, listening is left to the callback from
        // pauseForUpdatePrompt(), which starts it once the prompt ends.
        if (!isPresentingUpdate())
            controller().startListening();
        // Without a speech host, a model that is not yet on disk is not prepared here.
        if (controller().usesSpeechHost() || controller().modelIsDownloaded())
            runLogged(controller().prepareModel(), "Model preparation");
    } else {
        m_workspace->openSettingUp(m_auth.isAuthenticated());
    }
    m_statusItemController->refreshMenu();
}

void AppDelegate::signOut()
{
    // The account is ended here before the auth store signs out. When the store then reports no
    // user, authenticationChanged() finds no installed account and returns, so the sign-in view
    // opened below is not followed by openSettings().
    m_accountLifecycle = QUuid::createUuid();
    retireMeetings();
    m_authenticatedUserID.reset();
    controller().endAuthenticatedSession();
    m_workspace->openSettingUp(false);
    runLogged(m_auth.signOut(), "Signing out");
}

// MARK: - Sleep, lock, wake and activation

void AppDelegate::observeSessionEvents()
{
    SessionEvents &events = m_services.sessionEvents;
    connect(&events, &SessionEvents::willSleep, this, &AppDelegate::suspendAccountSession);
    connect(&events, &SessionEvents::sessionResignedActive, this, &AppDelegate::suspendAccountSession);
    connect(&events, &SessionEvents::screenLocked, this, &AppDelegate::suspendAccountSession);
    connect(&events, &SessionEvents::sessionBecameActive, this, [this] { resumeAccountSession(this); });
    connect(&events, &SessionEvents::screenUnlocked, this, [this] { resumeAccountSession(this); });
    connect(&events, &SessionEvents::didWake, this, [this] { wake(this); });
    // Started after the connections are made, so that an event sent during the start finds its
    // receivers.
    events.start();
}

void AppDelegate::suspendAccountSession()
{
    // May run twice in a row, as when a lock is followed by sleep; the second time there is no
    // current coordinator left to retire.
    m_sessionSuspended = true;
    m_accountLifecycle = QUuid::createUuid();
    retireMeetings();
    controller().endAuthenticatedSession();
    m_authenticatedUserID.reset();
    m_workspace->showSettingUp(false);
    m_statusItemController->refreshIcon();
    m_statusItemController->refreshMenu();
}

QCoro::Task<void> AppDelegate::resumeAccountSession(QPointer<AppDelegate> self)
{
    if (!self || self->m_isTerminating)
        co_return;
    // Cleared before the wait so that a suspension arriving meanwhile can set it again; the check
    // after the wait then gives up.
    self->m_sessionSuspended = false;
    QCoro::Task<void> revalidation = runLogged(self->m_auth.revalidateIfNeeded(false), "Revalidation");
    co_await revalidation;
    if (!self || self->m_sessionSuspended)
        co_return;
    // Suspending reset the installed ID, so the same user counts as new and gets a fresh set. When
    // unlock and wake both resume, the later one finds the user installed or replaces the install
    // still waiting.
    self->authenticationChanged(self->currentUserIDIfAuthenticated());
}

QCoro::Task<void> AppDelegate::wake(QPointer<AppDelegate> self)
{
    QCoro::Task<void> resume = resumeAccountSession(self);
    co_await resume;
    if (!self)
        co_return;
    // There may be no coordinator here, for one because the install is still waiting for earlier
    // shut-downs.
    if (MeetingNotesHub *meetings = self->meetings())
        meetings->didWake();
    QCoro::Task<void> check = self->m_updateSchedule->checkQuietly();
    co_await check;
}

void AppDelegate::becomeActive()
{
    // A suspended session is revalidated when it resumes, not here.
    if (!m_sessionSuspended)
        revalidateAndCheck(this);
    rearmHotkey();
}

QCoro::Task<void> AppDelegate::revalidateAndCheck(QPointer<AppDelegate> self)
{
    QCoro::Task<void> revalidation = runLogged(self->m_auth.revalidateIfNeeded(false), "Revalidation");
    co_await revalidation;
    if (!self)
        co_return;
    QCoro::Task<void> check = self->m_updateSchedule->checkQuietly();
    co_await check;
}

bool AppDelegate::canListen() const
{
    return controller().settings().onboardingComplete() && m_services.permissions.allGranted();
}

void AppDelegate::rearmHotkey()
{
    // Does nothing while the event tap is enabled, so calling it on every activation and menu
    // opening does not restart a working hotkey.
    if (!isPresentingUpdate() && m_auth.isAuthenticated() && canListen() && !controller().hotkeyTapEnabled())
        controller().startListening();
}

void AppDelegate::reopen()
{
    qCInfo(shellLog) << "Bringing the workspace window forward";
    openSettings();
}

// MARK: - Quitting

void AppDelegate::requestQuit()
{
    if (m_isTerminating)
        return;
    // Set first, since authenticationChanged(), resumeAccountSession() and a waiting install all
    // check it and do nothing more once quitting has begun.
    m_isTerminating = true;
    m_accountLifecycle = QUuid::createUuid();
    controller().endAuthenticatedSession();
    retireMeetings();
    // Counts coordinators of earlier accounts too, so quitting also waits for those still shutting
    // down.
    if (m_meetingNotes.retiringCount() == 0) {
        terminate();
        return;
    }
    // Either the timer or the last shut-down leads to terminate(), whichever comes first.
    m_quitLimitTimer.start();
    terminateAfterShutdowns(this, m_meetingNotes.shutdowns());
}

QCoro::Task<void> AppDelegate::terminateAfterShutdowns(QPointer<AppDelegate> self, QList<AsyncEvent> retiring)
{
    QCoro::Task<void> shutdowns = AccountMeetingNotes::allEnded(std::move(retiring));
    co_await shutdowns;
    if (self)
        self->terminate();
}

void AppDelegate::quitLimitReached()
{
    for (const QString &accountKey : m_meetingNotes.unfinishedAccounts())
        qCWarning(shellLog).noquote() << "Meeting notes of account" << accountKey
                                      << "did not finish shutting down in time; quitting without them";
    recordShell({{QStringLiteral("quit"), QStringLiteral("timedOut")}});
    terminate();
}

void AppDelegate::terminate()
{
    // The shut-downs can still finish after the time limit has led here, so the second call must
    // do nothing.
    if (m_terminated)
        return;
    m_terminated = true;
    m_quitLimitTimer.stop();

    if (controller().narration() != NarrationActivity::none)
        controller().cancelNarration(QStringLiteral("vrell_quit"));
    // Disconnected so that a lock or sleep arriving now does not start another suspension.
    disconnect(&m_services.sessionEvents, nullptr, this, nullptr);
    m_authenticationTimer.stop();
    m_updateSchedule->stop();
    if (meetings())
        meetings()->invalidate();

    // The current controller's history and the shared one are both flushed; before the first
    // install they are the same store.
    controller().history().flush();
    m_sharedHistory->flush();
    // Recorded before drain() so that this last entry is among those drained.
    recordShell({{QStringLiteral("running"), QStringLiteral("false")}});
    m_diagnostics->drain();
    m_statusItem->hide();
    emit readyToQuit();
}

// MARK: - Status item and menu

StatusItemController::Sources AppDelegate::statusItemSources()
{
    // Dictation is a callback because the controller is replaced with each account. m_meetingNotes
    // can be a plain reference, as it stays while its coordinators change.
    return {
        .auth = m_auth,
        .permissions = m_services.permissions,
        .dictation = [this]() -> AccountDictation & { return controller(); },
        .meetingNotes = m_meetingNotes,
        .updates = *m_updateSchedule,
        .sessionSuspended = [this] { return m_sessionSuspended; },
    };
}

StatusMenu::IconLook AppDelegate::iconLook() const
{
    return m_statusItem->look();
}

void AppDelegate::perform(StatusMenu::Action action)
{
    m_statusItemController->perform(action);
}

StatusItemController::ShellOperations AppDelegate::statusItemOperations()
{
    return {
        .openSettings = [this] { openSettings(); },
        .openSignIn = [this] { m_workspace->openSettingUp(false); },
        .openOnboarding = [this] { m_workspace->openSettingUp(m_auth.isAuthenticated()); },
        .openMeetingNotesWorkspace = [this] { openMeetingNotesWorkspace(); },
        .prepareModel = [this] { runLogged(controller().prepareModel(), "Model preparation"); },
        .signOut = [this] { signOut(); },
        .quit = [this] { requestQuit(); },
        .menuWillOpen = [this] { rearmHotkey(); },
    };
}

// MARK: - Workspace window

WorkspaceWindowController::Sources AppDelegate::workspaceSources()
{
    // The tray state is read once, when the window controller is made; the account, generation and
    // meetings are asked for through callbacks at each use. The defaults are the shared ones, not
    // an account's.
    return {
        .auth = m_auth,
        .defaults = *m_defaults,
        .desktop = m_settingsDesktop,
        .dictation = [this]() -> AccountDictation & { return controller(); },
        .hasAccount = [this] { return hasWorkspaceAccount(); },
        .generation = [this] { return m_controllerGeneration; },
        .reduceMotion = m_services.reduceMotion,
        .hasMeetings = [this] { return meetings() != nullptr; },
        .setMeetingNotesEnabled = [this](bool enabled) { setMeetingNotesEnabled(enabled); },
        .withoutTray = !m_statusItem->isInTray(),
    };
}

QWidget *AppDelegate::meetingNotesPage()
{
    // Without an account m_set->settings may be null, so an empty widget is returned in place of
    // the page.
    if (!m_authenticatedUserID)
        return new QWidget;
    return MeetingNotesPage::make(
        {
            .meetings = meetings(),
            .settings = m_set->settings.get(),
            .authorization = authorizationFor(*m_authenticatedUserID),
        },
        [this] { m_workspace->openMeetingSetup(); },
        [this](const Hotkey &hotkey) { return controller().settingsDictation().displayName(hotkey); },
        m_services.display);
}

void AppDelegate::setMeetingNotesEnabled(bool enabled)
{
    auto *coordinator = dynamic_cast<MeetingNotesCoordinator *>(meetings());
    // The authorization is asked as well as the ID, since the signed-in user may already have
    // changed. The cast gives null when there are no meeting notes or they are of another type.
    if (!coordinator || coordinator->isInvalidated() || !m_authenticatedUserID
        || !authorizationFor(*m_authenticatedUserID)())
        return;
    // Stored before the coordinator is told, so the new value is in place when settingsChanged()
    // runs.
    m_set->settings->setMeetingNotesEnabled(enabled);
    coordinator->settingsChanged();
}

QWidget *AppDelegate::meetingSetupSheet(std::function<void()> finished)
{
    // The same guard as for the meeting notes page: the sheet needs an account's settings and ID.
    if (!m_authenticatedUserID)
        return new QWidget;
    return MeetingSetupSheet::make(
        {
            .meetings = meetings(),
            .settings = m_set->settings.get(),
            .authorization = authorizationFor(*m_authenticatedUserID),
        },
        {
            .permissions = m_services.permissions,
            .openSettings = [this](SystemSettingsPane pane) { m_settingsDesktop.openSystemSettings(pane); },
        },
        std::move(finished));
}

void AppDelegate::openSettings()
{
    m_workspace->open();
}

void AppDelegate::openMeetingNotesWorkspace()
{
    openSettings();
    // Queued, so the window is opened first and turns to the meeting notes on a later turn.
    QMetaObject::invokeMethod(this, &AppDelegate::openMeetingNotesRequested, Qt::QueuedConnection);
}

// MARK: - Updates

UpdateScheduleServices AppDelegate::updateScheduleServices()
{
    return {
        .defaults = *m_defaults,
        .clock = m_services.clock,
        .fetch = m_services.updateFetch,
        .alerts = m_services.updateAlerts,
        .pauseForPrompt = [this] { return pauseForUpdatePrompt(); },
        .isQuitting = [this] { return m_isTerminating; },
        .quit = [this] { requestQuit(); },
        .openURL = m_services.openURL,
        .relaunch = m_services.relaunch,
        .executablePath = m_services.executablePath,
        .promptDelay = m_services.updatePromptDelay,
        .interval = m_services.updateInterval,
    };
}

bool AppDelegate::isPresentingUpdate() const
{
    return m_updateSchedule->isPresenting();
}

std::function<void()> AppDelegate::pauseForUpdatePrompt()
{
    QPointer<AccountDictation> prompted(m_set->dictation.get());
    // An empty function tells the update schedule that dictation needs the hotkey now.
    if (!prompted->suspendForUpdatePrompt())
        return {};
    // If the set was number 3 when the prompt opened and is 4 when it closes, the guarded pointer
    // is null and the new controller starts listening here, which its install had skipped. If it
    // is still 3, endUpdatePrompt() alone gives the hotkey back.
    return [this, prompted, promptedGeneration = m_controllerGeneration] {
        if (prompted)
            prompted->endUpdatePrompt();
        // The account may have changed while the alert was up.
        if (promptedGeneration != m_controllerGeneration && m_auth.isAuthenticated() && canListen())
            controller().startListening();
    };
}

void AppDelegate::recordShell(const QMap<QString, QString> &fields)
{
    m_diagnostics->record(QStringLiteral("shell"), fields);
}

} // namespace vrell
