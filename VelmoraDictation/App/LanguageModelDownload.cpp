/*
 * Serves the downloading interface by passing its calls on to the language model cache it holds.
 */
#include "LanguageModelDownload.h"

#include "HubClient.h"

namespace vrell {

LanguageModelDownload::LanguageModelDownload(LanguageModelCache cache)
    : m_cache(std::move(cache))
{
}

bool LanguageModelDownload::isInstalled() const
{
    return m_cache.isInstalled();
}

QCoro::Task<void> LanguageModelDownload::download(std::function<void(double)> progress, CancellationToken token)
{
    // Lives in the coroutine's frame, so the download is awaited here: returning its task would
    // destroy the client too early.
    HubClient hub;
    QCoro::Task<void> downloading = m_cache.download(hub, std::move(progress), std::move(token));
    co_await downloading;
}

} // namespace vrell
