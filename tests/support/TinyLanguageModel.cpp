/*
 * Runs the generator once, on construction, to write the model file, and hashes that file afresh
 * whenever a digest or cache is asked for. A test that alters the file must therefore take its
 * cache beforehand if it wants a mismatch; a cache taken afterwards is pinned to the altered
 * bytes.
 */
#include "TinyLanguageModel.h"
#include "WaitScale.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

namespace vrell::testing {

namespace {

const QString fileName = QStringLiteral("tiny.gguf");

} // namespace

TinyLanguageModel::TinyLanguageModel(const QString &generator)
{
    QProcess generating;
    generating.start(generator, {QStringLiteral("tiny"), modelPath()});
    // Stays false when the generator cannot start, crashes, fails or runs out of time. The
    // constructor does not throw, so tests need to check this before using the model.
    generated = generating.waitForFinished(scaledMilliseconds(60000)) && generating.exitStatus() == QProcess::NormalExit
        && generating.exitCode() == 0;
}

QString TinyLanguageModel::modelPath() const
{
    return m_directory.filePath(fileName);
}

QString TinyLanguageModel::sha256() const
{
    QFile model(modelPath());
    model.open(QIODevice::ReadOnly);
    return QString::fromLatin1(QCryptographicHash::hash(model.readAll(), QCryptographicHash::Sha256).toHex());
}

LanguageModelCache TinyLanguageModel::cache() const
{
    return LanguageModelCache(m_directory.path(), QString(), fileName, sha256());
}

LanguageModelHelperClient::Options tinyHelperOptions(const QString &modelPath, const QString &helper)
{
    LanguageModelHelperClient::Options options;
    options.helperPath = helper;
    options.modelPath = modelPath;
    options.threads = 1;
    options.contextTokens = 8192;
    options.idleSeconds = 30;
    return options;
}

} // namespace vrell::testing
