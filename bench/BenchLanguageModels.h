#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <cstdio>

namespace vrell::bench {

// The random-weight model of `preset`'s dimensions, generated once into the
// build tree; empty when it cannot be made.
inline QString languageModel(const QString &preset)
{
    const QString directory = QStringLiteral(VRELL_BENCH_MODEL_DIR);
    QDir().mkpath(directory);
    const QString path = QDir(directory).filePath(preset + QStringLiteral(".gguf"));
    if (QFileInfo::exists(path))
        return path;
    std::printf("generating the random-weight %s model (once)...\n", qPrintable(preset));
    std::fflush(stdout);
    QProcess generator;
    generator.setProcessChannelMode(QProcess::ForwardedChannels);
    generator.start(QStringLiteral(VRELL_LANGUAGE_MODEL_GENERATOR), {preset, path});
    if (!generator.waitForFinished(-1) || generator.exitCode() != 0)
        return {};
    return path;
}

} // namespace vrell::bench
