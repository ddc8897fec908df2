#pragma once

#include "EngineThreadPolicy.h"
#include "LanguageModel/LanguageModelHelperClient.h"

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

// The helper as the application starts it on `modelPath`, with the
// application's own thread count (a reply's team and a prompt's default); a
// request names the prompt's threads. It stays up between requests.
inline LanguageModelHelperClient::Options helperOptions(const QString &modelPath)
{
    LanguageModelHelperClient::Options options;
    options.helperPath = QStringLiteral(VRELL_LANGUAGE_MODEL_HELPER);
    options.modelPath = modelPath;
    options.threads = EngineThreadPolicy::languageModelThreads();
    options.contextTokens = 8192;
    options.idleSeconds = 0;
    return options;
}

// The environment of a process of ours that runs the language model's
// library directly, with the helper's wait policy rather than the engines'
// (this process started with no spinning, which its children inherit).
inline QProcessEnvironment languageModelEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GOMP_SPINCOUNT"),
                       QString::fromStdString(EngineThreadPolicy::languageModelSpinCount()));
    return environment;
}

} // namespace vrell::bench
