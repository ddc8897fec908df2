#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace vrell::JsonWriter {

enum class Layout { Compact, Pretty };

// Deterministic JSON: object keys in code-point order at every level,
// integral numbers without a fraction, others in their shortest round-trip
// form, "/" unescaped, non-ASCII text as UTF-8 (a lone surrogate, which has
// no UTF-8 form, as a \u escape, so text reads back unchanged). Pretty output
// indents by two spaces and writes `"key" : value`. Throws
// std::invalid_argument for a number that is not finite.
QByteArray write(const QJsonValue &value, Layout layout = Layout::Compact);

} // namespace vrell::JsonWriter
