#pragma once

#include "Transcription.h"

#include <QString>

namespace vrell {

class SettingsStore;

// Turns what the engine heard into the words a dictation types or pastes, as
// the user's settings have it: a live revision gets the polish level and the
// replacements, the final words the snippets and spoken punctuation too.
class DictationPolisher {
public:
    // What the engine heard, trimmed, and the words it makes.
    struct FinalWords {
        QString raw;
        QString text;
    };

    explicit DictationPolisher(const SettingsStore &settings)
        : m_settings(settings)
    {
    }

    QString live(const QString &text) const;
    FinalWords final(const Transcription &transcription) const;

private:
    QString polish(const QString &text, bool final, const std::optional<QString> &languageCode) const;

    const SettingsStore &m_settings;
};

} // namespace vrell
