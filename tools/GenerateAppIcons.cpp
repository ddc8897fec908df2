// Draws the brand mark as the application icon into an icon theme folder:
// <theme>/<N>x<N>/apps/<name>.png for each size the mark offers.
#include "UI/Brand/VelmoraMark.h"

#include <QDir>
#include <QGuiApplication>
#include <iostream>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: vrell-generate-app-icons <theme folder> <icon name>" << std::endl;
        return 2;
    }
    const QString theme = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (const int side : vrell::VelmoraMark::iconSizes()) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(theme).arg(side);
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !vrell::VelmoraMark::image(side).save(file)) {
            std::cerr << "could not write " << file.toStdString() << std::endl;
            return 1;
        }
    }
    return 0;
}
