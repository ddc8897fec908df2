#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vrell::CodexTomlSubset {

// The message for every way a Codex file leaves the subset the installer
// can check completely.
QString unsupportedMessage();

// The file's statements in order, comments removed, arrays that span
// several lines joined by single spaces. Throws AgentIntegrationFailure.
QStringList logicalLines(const QString &text);

// The path of a plain "[a.b]" table header, quotes removed; nothing for
// anything else, an array-of-tables header included.
std::optional<QStringList> tablePath(const QString &line);

// The key, quotes removed, of a line that assigns one ("key =" at its
// start); nothing for any other line.
std::optional<QString> keyAtLineStart(const QString &line);

// Returns normally when the whole text is inside the subset: plain tables,
// one-component keys, numbers, booleans, strings and arrays of them, each
// table and key defined once. Throws AgentIntegrationFailure otherwise.
void validate(const QString &text);

// Whether a value is a boolean, decimal number, string or array of them.
bool isSupportedValue(const QString &value);

} // namespace vrell::CodexTomlSubset
