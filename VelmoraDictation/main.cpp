#include "App/AppDelegate.h"
#include "App/ApplicationAppearance.h"
#include "App/CLI.h"
#include "App/DesktopAccountSets.h"
#include "App/InstalledKnowledgeFolder.h"
#include "App/InstanceActivation.h"
#include "App/OsmetCompanionBridge.h"
#include "App/PlaceholderOrigins.h"
#include "App/Relaunch.h"
#include "App/SingleInstanceLock.h"
#include "App/TerminationRequests.h"
#include "Audio/AudioDevices.h"
#include "Authentication/AuthAPIClient.h"
#include "BuildSettings.h"
#include "Clock.h"
#include "ModelGateway.h"
#include "Permissions/Permissions.h"
#include "Platform/Desktop.h"
#include "Platform/DesktopAppearance.h"
#include "Platform/Keychain.h"
#include "Platform/LoginItemRegistry.h"
#include "Platform/PlatformServices.h"
#include "Platform/PrivacyProbe.h"
#include "Platform/SessionBus.h"
#include "Platform/SessionEvents.h"
#include "Platform/SystemSettings.h"
#include "Platform/TrayPanel.h"
#include "PrivateFiles.h"
#include "Support/AppPaths.h"
#include "Support/Updater.h"
#include "UI/Brand/BrandStyle.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraMark.h"
#include "UI/Windows/UpdatePrompt.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QSystemTrayIcon>
#include <iostream>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(entryLog, "vrell.entry")

constexpr std::chrono::milliseconds activationPatience{2000};

// The menu-bar application, started only by the instance holding the lock,
// which stays held for the life of the process.
int runApplication(int argc, char *argv[])
{
    // Before anything that can block: a quit asked for while starting waits
    // for the event loop instead of being lost.
    vrell::TerminationRequests termination;

    QString stateDir;
    try {
        // Checked before the lock or the socket touches anything in it.
        stateDir = vrell::AppPaths::prepareStateDir();
    } catch (const vrell::FileError &error) {
        std::cerr << "The state directory cannot be used: " << error.what() << std::endl;
        return 1;
    }
    const QString socketPath = stateDir + QLatin1Char('/') + vrell::InstanceActivation::socketName;
    vrell::SingleInstanceLock lock(stateDir + QLatin1Char('/') + vrell::SingleInstanceLock::fileName);
    try {
        if (lock.tryAcquire() == vrell::SingleInstanceLock::Outcome::HeldElsewhere) {
            QCoreApplication application(argc, argv);
            vrell::InstanceActivation::request(socketPath, activationPatience);
            return 0;
        }
    } catch (const vrell::FileError &error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }

    const QString placeholderWarning = vrell::PlaceholderOrigins::warning(vrell::PlaceholderOrigins::ofThisBuild());
    if (!placeholderWarning.isEmpty())
        std::cerr << placeholderWarning.toStdString() << std::endl;

    vrell::PlatformServices::chooseWindowPlatform();
    // Made before everything that pastes and so gone after it: on X11 its
    // end hands the clipboard we own (the user's, given back after a paste)
    // to the desktop's clipboard manager.
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    QGuiApplication::setWindowIcon(vrell::VelmoraMark::icon());
    // The style first: the palettes start from its own.
    QApplication::setStyle(new vrell::BrandStyle);
    const auto desktopAppearance = vrell::PlatformServices::makeDesktopAppearance();
    vrell::ApplicationAppearance appearance(*desktopAppearance);
    QGuiApplication::setDesktopFileName(QString::fromUtf8(vrell::BuildSettings::applicationIdentifier));
    const vrell::KeyboardAccess keyboardAccess;

    vrell::SystemClock clock;
    vrell::AuthAPIClient accountService(clock);
    const auto keychain = vrell::PlatformServices::makeKeychain();
    // Before the permissions, whose typing access follows the desktop's consent.
    const auto desktop = vrell::PlatformServices::makeDesktop(clock);
    const auto privacy = vrell::PlatformServices::makePrivacyProbe([&desktop] { return desktop->typingWithheld(); });
    vrell::Permissions permissions(*privacy);
    const auto sessionEvents = vrell::PlatformServices::makeSessionEvents();
    vrell::DesktopAccountSets accounts(*desktop, clock, permissions);
    vrell::MessageBoxUpdateAlerts updateAlerts;
    const auto trayPanel = vrell::PlatformServices::makeTrayPanel();

    vrell::OsmetCompanionBridge companionBridge(permissions);

    const QString executable = QCoreApplication::applicationFilePath();
    vrell::AppDelegateServices services{accountService, *keychain, clock,        permissions,
                                        *sessionEvents, accounts,  updateAlerts, vrell::UpdateController::feedFetch()};
    services.openURL = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    services.relaunch = [executable] { return vrell::Relaunch::start(::getpid(), executable); };
    services.executablePath = executable;
    services.companionBridge = &companionBridge;
    services.statusItemAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    services.trayPanel = trayPanel.get();
    services.display = &desktop->displayAccessibility();
    const auto systemSettings = vrell::PlatformServices::makeSystemSettings();
    services.systemSettings = systemSettings.get();
    services.reduceMotion = [&accounts] { return accounts.display().options().reduceMotion; };
    services.recheckPermissions = [&permissions] { permissions.recheck(); };
    if (desktop->asksTypingConsent())
        services.requestTypingAccess = [&desktop] { desktop->requestTypingAccess(); };
    services.inputDevices = [&desktop] { return vrell::AudioDevices(desktop->audioInput()).inputDevices(); };
    const auto loginItems = vrell::PlatformServices::makeLoginItemRegistry(executable);
    services.loginItems = loginItems.get();
    vrell::InstalledKnowledgeFolder knowledgeFolder(vrell::KnowledgeInstallation::root(false));
    services.knowledgeFolder = &knowledgeFolder;

    std::unique_ptr<vrell::AppDelegate> delegate;
    try {
        delegate = std::make_unique<vrell::AppDelegate>(services);
    } catch (const vrell::FileError &error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }

    // Before the instance can be reached: from then on an interrupt quits in
    // order, taking the socket with it.
    QObject::connect(&termination, &vrell::TerminationRequests::quitRequested, delegate.get(),
                     &vrell::AppDelegate::requestQuit);
    termination.deliver();

    vrell::InstanceActivation activation;
    if (!activation.listen(socketPath))
        qCWarning(entryLog) << "Later starts cannot reach this instance at" << socketPath;
    QObject::connect(&activation, &vrell::InstanceActivation::activationRequested, delegate.get(), [&delegate] {
        qCInfo(entryLog) << "Another start asked this instance to come forward";
        delegate->reopen();
    });

    // Launching can wait in a nested event loop (the keychain), where a quit
    // asked for early is carried out; exit() there would end only that loop,
    // and exec() would then run on. So the end is remembered until the main
    // loop runs; once it does, exit() ends it and every loop inside it.
    bool mainLoopRunning = false;
    bool quitBeforeMainLoop = false;
    QObject::connect(delegate.get(), &vrell::AppDelegate::readyToQuit, &application, [&] {
        if (mainLoopRunning)
            QCoreApplication::exit(0);
        else
            quitBeforeMainLoop = true;
    });
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, delegate.get(),
                     [&delegate](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             delegate->becomeActive();
                     });

    delegate->launch();
    if (quitBeforeMainLoop)
        return 0;
    mainLoopRunning = true;
    return application.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything else, and before any other thread exists.
    vrell::ModelGateway::configure();
    vrell::SessionBus::refuseAutolaunch();

    QStringList arguments;
    for (int index = 1; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));

    if (arguments.contains(QStringLiteral("--preview"))) {
        std::cerr << "UI preview is only available in development builds. Open Velmora Vrell to sign in." << std::endl;
        return 2;
    }
    if (vrell::CLI::handles(arguments)) {
        QCoreApplication application(argc, argv);
        return vrell::CLI(std::cout, std::cerr, vrell::Updater::defaultOrigin()).run(arguments);
    }
    return runApplication(argc, argv);
}
