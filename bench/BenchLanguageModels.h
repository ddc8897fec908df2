#pragma once

#include "EngineThreadPolicy.h"
#include "LanguageModel/LanguageModelHelperClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <cstdio>

namespace vrell::bench {

// The random-weight model of `preset`'s dimensions, generated once into the
// build tree; empty when it cannot be made. Its vocabulary is learnt from
// `text` when given (one model for each text), so that the text comes out in
// about the tokens a real tokenizer makes of it; else it has about a token
// for each byte.
inline QString languageModel(const QString &preset, const QByteArray &text = {})
{
    const QString directory = QStringLiteral(VRELL_BENCH_MODEL_DIR);
    QDir().mkpath(directory);
    const QString name = text.isEmpty() ? preset
                                        : preset + u'-'
            + QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(12));
    const QString path = QDir(directory).filePath(name + QStringLiteral(".gguf"));
    if (QFileInfo::exists(path))
        return path;
    std::printf("generating the random-weight %s model (once)...\n", qPrintable(name));
    std::fflush(stdout);
    QStringList arguments{preset, path};
    const QString textPath = QDir(directory).filePath(name + QStringLiteral(".txt"));
    if (!text.isEmpty()) {
        QFile file(textPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return {};
        arguments << QStringLiteral("--text") << textPath;
    }
    QProcess generator;
    generator.setProcessChannelMode(QProcess::ForwardedChannels);
    generator.start(QStringLiteral(VRELL_LANGUAGE_MODEL_GENERATOR), arguments);
    const bool generated = generator.waitForFinished(-1) && generator.exitStatus() == QProcess::NormalExit
        && generator.exitCode() == 0;
    return generated ? path : QString();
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
