#pragma once

#include <QString>

namespace vrell::LanguageModelLanguages {

// Whether the on-device language model writes this language well: the
// primary subtag of the BCP-47 code, in any letter case, is one of the
// languages its makers list.
bool supports(const QString &languageCode);

} // namespace vrell::LanguageModelLanguages
