/*
 * Runs recognized text through a TextPolisher built anew from the settings on each call, so a
 * changed setting counts from the next call on; live and final words share this path.
 */
#include "DictationPolisher.h"

#include "Support/SettingsStore.h"
#include "Transcription/TextPolisher.h"

#include <QLocale>

namespace vrell {

QString DictationPolisher::live(const QString &text) const
{
    return polish(text, false, std::nullopt);
}

DictationPolisher::FinalWords DictationPolisher::final(const Transcription &transcription) const
{
    const QString raw = transcription.text.trimmed();
    return {raw, polish(raw, true, transcription.languageCode)};
}

QString DictationPolisher::polish(const QString &text, bool final, const std::optional<QString> &languageCode) const
{
    TextPolisher polisher;
    polisher.level = m_settings.polishLevel();
    polisher.replacements = m_settings.replacements();
    if (final) {
        polisher.snippets = m_settings.snippets();
        polisher.spokenPunctuation = m_settings.spokenPunctuation();
    }
    // Live text passes no language code; final words pass the one their transcription carries.
    polisher.languageCode = languageCode;
    return polisher.polish(text, TextPolisher::assumedLanguage(QLocale::system(), m_settings.recognitionLanguage()));
}

} // namespace vrell
