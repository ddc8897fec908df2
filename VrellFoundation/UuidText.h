#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace vrell::UuidText {

// Reads "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in either case; nothing else.
std::optional<QUuid> parse(const QString &text);

// Upper-case, without braces.
QString format(const QUuid &uuid);

} // namespace vrell::UuidText
