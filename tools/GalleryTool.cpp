#include "GalleryTool.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

namespace vrell {

int runGallery(int &argc, char **argv, const char *toolName, const std::function<bool(const QDir &)> &render)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the PNGs."), QStringLiteral("DIR")});
    parser.addHelpOption();
    parser.process(application);
    if (!parser.isSet(QStringLiteral("out"))) {
        std::fprintf(stderr, "usage: %s --out DIR\n", toolName);
        return 2;
    }
    const QDir out(parser.value(QStringLiteral("out")));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "%s: cannot create the output folder\n", toolName);
        return 1;
    }
    if (!render(out)) {
        std::fprintf(stderr, "%s: an image could not be written\n", toolName);
        return 1;
    }
    return 0;
}

} // namespace vrell
