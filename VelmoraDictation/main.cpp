#include "App/CLI.h"
#include "App/InstanceActivation.h"
#include "App/SingleInstanceLock.h"
#include "ModelGateway.h"
#include "PrivateFiles.h"
#include "Support/AppPaths.h"
#include "Support/Updater.h"
#include "UI/VelmoraMenuBarIcon.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>
#include <cstring>
#include <iostream>

namespace {

Q_LOGGING_CATEGORY(entryLog, "vrell.entry")

constexpr std::chrono::milliseconds activationPatience{2000};

// The menu-bar application, started only by the instance holding the lock,
// which stays held for the life of the process.
int runApplication(int argc, char *argv[])
{
    const QString stateDir = vrell::AppPaths::stateDir();
    try {
        vrell::AppPaths::ensurePrivateDirectory(stateDir);
    } catch (const vrell::FileError &) {
        // Opening the lock below then fails and says why.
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
        std::cerr << error.what() << ": " << std::strerror(error.code()) << std::endl;
        return 1;
    }

    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);

    vrell::InstanceActivation activation;
    if (!activation.listen(socketPath))
        qCWarning(entryLog) << "Later starts cannot reach this instance at" << socketPath;
    QObject::connect(&activation, &vrell::InstanceActivation::activationRequested, [] {
        qCInfo(entryLog) << "Another start asked this instance to come forward";
    });

    QSystemTrayIcon trayIcon(vrell::VelmoraMenuBarIcon::icon(vrell::VelmoraMenuBarIcon::State::idle, vrell::VelmoraMenuBarIcon::Appearance::dark));
    QMenu menu;
    menu.addAction(QStringLiteral("Quit Velmora Vrell"), &application, &QApplication::quit);
    trayIcon.setContextMenu(&menu);
    trayIcon.show();
    return application.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything else, and before any other thread exists.
    vrell::ModelGateway::configure();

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
