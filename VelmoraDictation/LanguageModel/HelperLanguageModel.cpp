/*
 * Answers language-model calls through a separate helper process, guarded by the state of the
 * model cache. readiness and complete both check the cache first. complete also records a helper
 * that could not be started, which readiness then reports as unavailable.
 */
#include "HelperLanguageModel.h"

#include "EngineThreadPolicy.h"
#include "LanguageModelError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vrell {

HelperLanguageModel::HelperLanguageModel(LanguageModelCache cache, LanguageModelHelperClient &client)
    : m_cache(std::move(cache))
    , m_client(client)
{
}

QString HelperLanguageModel::helperBesideApplication()
{
    // The path follows the executable and not the working directory; Qt needs a QCoreApplication
    // to exist before this call.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vrell-language-model"));
}

LanguageModelHelperClient::Options HelperLanguageModel::standardOptions(const LanguageModelCache &cache)
{
    LanguageModelHelperClient::Options options;
    options.helperPath = helperBesideApplication();
    // Build the options from the same cache the constructor gets, or the installed check would
    // cover a different file from the one the helper is given.
    options.modelPath = cache.modelPath();
    options.threads = EngineThreadPolicy::languageModelThreads();
    options.contextTokens = 8192;
    options.idleSeconds = 60;
    return options;
}

LanguageModelReadiness HelperLanguageModel::readiness() const
{
    if (!m_cache.isInstalled())
        return m_cache.lastDownloadFailed() ? LanguageModelReadiness::unavailable : LanguageModelReadiness::preparing;
    // The file is looked up at each call, so a helper that is missing or not executable shows
    // before a completion is tried.
    const QFileInfo helper(m_client.options().helperPath);
    if (m_helperFailedToStart || !helper.isFile() || !helper.isExecutable())
        return LanguageModelReadiness::unavailable;
    return LanguageModelReadiness::ready;
}

QCoro::Task<QString> HelperLanguageModel::complete(LanguageModelCall call, CancellationToken token)
{
    // The helper never opens a file that is not the pinned one.
    if (!m_cache.isInstalled())
        throw LanguageModelError(LanguageModelError::Kind::modelUnreadable,
                                 QStringLiteral("the model file does not have its pinned digest"));
    try {
        auto generating = m_client.generate(std::move(call), token);
        const LanguageModelReply reply = co_await std::move(generating);
        co_return reply.text;
    } catch (const LanguageModelError &error) {
        // Other kinds of failure leave the flag alone, so one failed generation does not make the
        // model unavailable.
        if (error.kind() == LanguageModelError::Kind::helperUnavailable)
            m_helperFailedToStart = true;
        throw;
    }
}

} // namespace vrell
