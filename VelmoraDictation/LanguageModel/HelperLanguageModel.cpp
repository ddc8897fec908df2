#include "HelperLanguageModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>

namespace vrell {

HelperLanguageModel::HelperLanguageModel(LanguageModelCache cache, LanguageModelHelperClient &client)
    : m_cache(std::move(cache))
    , m_client(client)
{
}

QString HelperLanguageModel::helperBesideApplication()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vrell-language-model"));
}

LanguageModelHelperClient::Options HelperLanguageModel::standardOptions(const LanguageModelCache &cache)
{
    LanguageModelHelperClient::Options options;
    options.helperPath = helperBesideApplication();
    options.modelPath = cache.modelPath();
    options.threads = std::clamp(QThread::idealThreadCount() / 2, 1, 8);
    options.contextTokens = 8192;
    options.idleSeconds = 60;
    return options;
}

LanguageModelReadiness HelperLanguageModel::readiness() const
{
    if (!m_cache.isInstalled())
        return LanguageModelReadiness::preparing;
    const QFileInfo helper(m_client.options().helperPath);
    if (!helper.isFile() || !helper.isExecutable())
        return LanguageModelReadiness::unavailable;
    return LanguageModelReadiness::ready;
}

QCoro::Task<QString> HelperLanguageModel::complete(LanguageModelCall call, CancellationToken token)
{
    auto generating = m_client.generate(std::move(call), token);
    const LanguageModelReply reply = co_await std::move(generating);
    co_return reply.text;
}

} // namespace vrell
