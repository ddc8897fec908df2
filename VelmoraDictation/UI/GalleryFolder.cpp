/*
 * Parses a gallery tool's command line and turns `--out` into an existing folder, with failures
 * printed to stderr.
 */
#include "GalleryFolder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace vrell {

std::optional<QDir> galleryFolder(const QCoreApplication &application, const char *toolName, int &failureStatus)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the PNGs."), QStringLiteral("DIR")});
    parser.addHelpOption();
    // `process()` ends the program itself on `--help` or an unknown option, so neither case
    // reaches `failureStatus`.
    parser.process(application);
    if (!parser.isSet(QStringLiteral("out"))) {
        std::fprintf(stderr, "usage: %s --out DIR\n", toolName);
        failureStatus = 2;
        return std::nullopt;
    }
    QDir out(parser.value(QStringLiteral("out")));
    // Creates the folder with its missing parents; one that already exists counts as success.
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "%s: cannot create the output folder\n", toolName);
        failureStatus = 1;
        return std::nullopt;
    }
    return out;
}

} // namespace vrell
