/*
 * Picks the engine class for a recognition mode and returns it behind the common interface, still
 * unprepared.
 */
#include "TranscriberFactory.h"

#include "ParakeetTranscriber.h"
#include "WhisperTranscriber.h"

namespace vrell::TranscriberFactory {

const QList<SupportedLanguage> &supportedLanguages()
{
    return WhisperLanguages::supportedLanguages();
}

std::shared_ptr<Transcriber> make(RecognitionMode mode, std::optional<QString> languageCode)
{
    switch (mode) {
    case RecognitionMode::Fast:
        // Shared ownership from the start is what lets the engine's preview sessions hold it
        // weakly.
        return std::make_shared<ParakeetTranscriber>(std::nullopt, true, false);
    case RecognitionMode::Multilingual:
        return std::make_shared<WhisperTranscriber>(std::move(languageCode), std::nullopt, true, false);
    }
    return nullptr;
}

} // namespace vrell::TranscriberFactory
