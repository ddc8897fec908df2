#pragma once

#include "RecognitionMode.h"
#include "Transcriber.h"
#include "WhisperLanguages.h"

#include <memory>
#include <optional>

namespace vrell::TranscriberFactory {

// The multilingual engine's languages in display order.
const QList<SupportedLanguage> &supportedLanguages();

// The engine of a recognition mode, with its default model folder,
// downloads allowed and the CPU not required: fast gives the Parakeet
// engine (the language is ignored), multilingual the Whisper engine for the
// language (none means detection per recording).
std::shared_ptr<Transcriber> make(RecognitionMode mode, std::optional<QString> languageCode = std::nullopt);

} // namespace vrell::TranscriberFactory
