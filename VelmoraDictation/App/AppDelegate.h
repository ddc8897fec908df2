#pragma once

#include "App/AccountDictation.h"
#include "App/AccountMeetingNotes.h"
#include "App/AccountSetFactory.h"
#include "App/DesktopSettings.h"
#include "App/ShellServices.h"
#include "App/StatusItemController.h"
#include "App/UpdateSchedule.h"
#include "App/WorkspaceWindowController.h"
#include "AsyncEvent.h"
#include "Authentication/AuthKeychain.h"
#include "Authentication/AuthStore.h"
#include "MeetingNotes/MeetingNotesHub.h"
#include "Support/UpdateController.h"
#include "UI/Windows/StatusMenu.h"

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>

namespace vrell {

class AuthAPI;
class DisplayAccessibility;
class HistoryStore;
class Keychain;
class Permissions;
class RuntimeDiagnostics;
class SessionEvents;
class SystemSettings;
class SettingsStore;
class StatusItem;
class TrayPanel;
class UpdateAlerts;
class WorkspaceWindow;

// What the application shell is built over: the desktop's services, the
// builders of the per-account controllers and the neighbours it starts.
struct AppDelegateServices {
    AuthAPI &authAPI;
    Keychain &keychain;
    const Clock &clock;
    const Permissions &permissions;
    SessionEvents &sessionEvents;
    AccountSetFactory &accounts;
    UpdateAlerts &updateAlerts;
    UpdateController::Fetch updateFetch;
    // Absent until those parts of the application exist.
    CompanionBridge *companionBridge = nullptr;
    KnowledgeFolder *knowledgeFolder = nullptr;
    std::function<bool(const QUrl &)> openURL{};
    // Starts the copy now on disk once this process has exited.
    std::function<bool()> relaunch{};
    // The running executable, for noticing that an update replaced it.
    QString executablePath{};
    // False where the desktop has no tray host; the window opens instead.
    bool statusItemAvailable = true;
    // What the tray icon's variant is chosen for; when absent, or when the
    // panel says nothing of its shade, the icon is the variant that reads on
    // any panel.
    const TrayPanel *trayPanel = nullptr;
    // The desktop's settings application; none, when absent.
    SystemSettings *systemSettings = nullptr;
    // The desktop's display preferences the meeting notes page is drawn
    // for; the defaults, when absent.
    DisplayAccessibility *display = nullptr;
    // Whether the desktop asks for reduced motion; never, when unset.
    std::function<bool()> reduceMotion{};
    // Makes `permissions` ask the desktop again; never, when unset.
    std::function<void()> recheckPermissions{};
    // Asks the desktop's own consent to typing; absent where it has none.
    std::function<void()> requestTypingAccess{};
    // The microphones the settings offer; none, when unset.
    std::function<std::vector<AudioInputDevice>()> inputDevices{};
    // Where the desktop keeps login items; none, when absent.
    LoginItemRegistry *loginItems = nullptr;

    std::chrono::milliseconds updatePromptDelay{2000};
    std::chrono::milliseconds updateInterval{60000};
    std::chrono::milliseconds revalidationInterval{900000};
    // How long quitting waits for the accounts' meeting notes to shut down.
    std::chrono::milliseconds quitLimit{30000};
};

// Runs the application's lifecycle: creates the shared stores, the session
// store and the update schedule and launches in order; installs a
// dictation set per signed-in account (after the previous account's meeting
// notes have shut down); suspends and resumes with sleep, lock and session
// switches; and quits in order. The status item's and the workspace window's
// controllers and the update schedule show its state and bring it what the
// user asks for. Main thread only.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    static inline const QString hasOpenedKey = WorkspaceWindowController::hasOpenedKey;

    using WorkspaceEntry = WorkspacePresenter::Entry;

    // Opens the shared defaults domain and the device-wide stores; throws
    // FileError when the defaults domain cannot be opened.
    explicit AppDelegate(AppDelegateServices services, QObject *parent = nullptr);
    ~AppDelegate() override;

    void launch();
    // Another start, or the user, asked for the application: shows the window.
    void reopen();
    // The application became the active one.
    void becomeActive();
    // Ends the sessions, waits (bounded) for meeting notes to shut down,
    // tears down and then emits readyToQuit().
    void requestQuit();

    // The status menu's actions and the window's.
    void perform(StatusMenu::Action action);
    void openSettings();
    void openMeetingNotesWorkspace();
    void signOut();

    AuthStore &auth() { return m_auth; }
    UpdateController &updates() { return m_updateSchedule->updates(); }
    QSettings &workspaceDefaults() { return *m_defaults; }
    AccountDictation &controller() const { return *m_set->dictation; }
    MeetingNotesHub *meetings() const { return m_meetingNotes.current(); }
    const std::optional<QString> &authenticatedUserID() const { return m_authenticatedUserID; }
    bool hasWorkspaceAccount() const;
    bool isSettingUp() const { return m_workspace->isSettingUp(); }
    bool sessionSuspended() const { return m_sessionSuspended; }
    bool isTerminating() const { return m_isTerminating; }
    bool isPresentingUpdate() const;
    std::size_t retiringCount() const { return m_meetingNotes.retiringCount(); }
    WorkspaceWindow *workspaceWindow() const { return m_workspace->window(); }
    std::optional<WorkspaceEntry> displayedEntry() const { return m_workspace->displayedEntry(); }
    StatusItem &statusItem() const { return *m_statusItem; }
    StatusMenu::IconLook iconLook() const;

signals:
    // The final teardown is done; the event loop may end.
    void readyToQuit();
    // The workspace should show its meeting-notes section.
    void openMeetingNotesRequested();

private:
    // The dictation controller and the stores it was made over (none of
    // its own for the device-wide set made at start).
    struct DictationSet {
        std::unique_ptr<QSettings> defaults;
        std::unique_ptr<SettingsStore> settings;
        std::unique_ptr<HistoryStore> history;
        std::unique_ptr<AccountDictation> dictation;
    };

    // Accounts.
    void authenticationChanged(const std::optional<QString> &userID);
    void installAuthenticatedAccount(const QString &userID);
    void retireMeetings();
    AccountAuthorization authorizationFor(const QString &userID);
    std::optional<QString> currentUserIDIfAuthenticated() const;
    void observeDictation();
    // Puts a new problem of the current history store in the runtime diagnostics.
    void recordHistoryError();
    static QCoro::Task<void> installAfterShutdowns(QPointer<AppDelegate> self, QList<AsyncEvent> retiring,
                                                   QUuid lifecycle, QString userID);

    // Session events.
    void observeSessionEvents();
    void suspendAccountSession();
    static QCoro::Task<void> resumeAccountSession(QPointer<AppDelegate> self);
    static QCoro::Task<void> wake(QPointer<AppDelegate> self);
    static QCoro::Task<void> revalidateAndCheck(QPointer<AppDelegate> self);
    // Starts listening again when signed in and no update prompt is up.
    void rearmHotkey();
    bool canListen() const;

    // Quitting.
    static QCoro::Task<void> terminateAfterShutdowns(QPointer<AppDelegate> self, QList<AsyncEvent> retiring);
    void quitLimitReached();
    void terminate();

    // Status item.
    StatusItemController::Sources statusItemSources();
    StatusItemController::ShellOperations statusItemOperations();

    // Workspace window.
    WorkspaceWindowController::Sources workspaceSources();
    // The meeting notes section's page over the installed account's coordinator.
    QWidget *meetingNotesPage();
    // The first-run setup's meeting notes choice, for the installed account's coordinator.
    void setMeetingNotesEnabled(bool enabled);
    QWidget *meetingSetupSheet(std::function<void()> finished);

    // Updates.
    UpdateScheduleServices updateScheduleServices();
    // Pauses the dictation for the update prompt; returns what resumes it.
    std::function<void()> pauseForUpdatePrompt();

    void recordShell(const QMap<QString, QString> &fields);

    AppDelegateServices m_services;
    std::unique_ptr<QSettings> m_defaults;
    std::unique_ptr<RuntimeDiagnostics> m_diagnostics;
    AuthKeychain m_credentials;
    AuthStore m_auth;
    std::unique_ptr<SettingsStore> m_sharedSettings;
    std::unique_ptr<HistoryStore> m_sharedHistory;

    std::unique_ptr<DictationSet> m_set;
    quint64 m_controllerGeneration = 0;
    AccountMeetingNotes m_meetingNotes;

    QUuid m_accountLifecycle = QUuid::createUuid();
    std::optional<QString> m_authenticatedUserID;
    std::optional<QString> m_lastDeliveredUserID;
    // The history problem last put in the diagnostics, so each is put there once.
    std::optional<QString> m_recordedHistoryError;
    bool m_restoringAuthentication = true;
    bool m_sessionSuspended = false;
    bool m_isTerminating = false;
    bool m_terminated = false;

    QTimer m_authenticationTimer;
    QTimer m_quitLimitTimer;

    std::unique_ptr<StatusItem> m_statusItem;
    DesktopSettings m_settingsDesktop;
    std::unique_ptr<WorkspaceWindowController> m_workspace;
    std::unique_ptr<UpdateSchedule> m_updateSchedule;
    std::unique_ptr<StatusItemController> m_statusItemController;
};

} // namespace vrell
