#include "CommandLine.h"
#include "ModelGateway.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <iostream>

int main(int argc, char *argv[])
{
    // Before anything else, and before any other thread exists.
    vrell::ModelGateway::configure();

    QStringList arguments;
    for (int index = 1; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    if (vrell::CommandLine::handles(arguments))
        return vrell::CommandLine(std::cout, std::cerr).run(arguments);

    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    QSystemTrayIcon trayIcon(QIcon::fromTheme(QStringLiteral("audio-input-microphone")));
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &application, &QApplication::quit);
    trayIcon.setContextMenu(&menu);
    trayIcon.show();
    return application.exec();
}
