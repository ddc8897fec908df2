#pragma once

#include "MeetingSummaryDraft.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace vrell {

// Every text the language model receives when meeting notes are written.
// Whatever the transcript or an earlier draft contributes is escaped so it can
// neither close nor open the tags that frame it.
namespace MeetingSummaryPrompt {

// The fixed instructions of every summary request.
QString instructions();

inline constexpr const char
    *extractionOpening = "Extract this consecutive portion. IDs stay stable across split lines.\n<TRANSCRIPT>\n";
inline constexpr const char *extractionClosing = "\n</TRANSCRIPT>";
inline constexpr const char
    *mergeOpening = "Combine these consecutive portions in order; reconcile later changes.\n<PARTIAL_NOTES>\n";
inline constexpr const char *mergeClosing = "\n</PARTIAL_NOTES>";

// The trimmed code when it has the form of a language tag, unchanged; none
// for no or blank text. Throws MeetingSummaryError (unavailable) otherwise.
std::optional<QString> languageCode(const std::optional<QString> &text);

// Replaces markup characters, quotes and line-breaking characters with
// character references; "&" first so that no reference is escaped twice.
QString escape(const QString &text);

// The language line and the roster block, one escaped "id: name" line per
// speaker in code-point order of the normalised identifiers.
QString header(const QMap<QString, QString> &roster, const std::optional<QString> &language);

// The extraction prompt of one chunk's lines.
QString extraction(const QStringList &lines, const QString &header);

// The merge prompt: the drafts as one JSON array with sorted keys and
// unescaped "/", with "&", "<" and ">" written as references.
QString merge(const QList<MeetingSummaryDraft> &drafts, const QString &header);

} // namespace MeetingSummaryPrompt

} // namespace vrell
