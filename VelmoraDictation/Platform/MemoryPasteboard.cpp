/*
 * Holds the clipboard and the primary selection in separate members. Clipboard writes go through
 * setContents(), which advances the change count.
 */
#include "MemoryPasteboard.h"

namespace vrell {

PasteboardContents MemoryPasteboard::contents() const
{
    return m_contents;
}

void MemoryPasteboard::setContents(const PasteboardContents &contents)
{
    m_contents = contents;
    // Counts identical contents as a change too.
    ++m_changeCount;
}

bool MemoryPasteboard::setPlainText(const QString &text)
{
    // Replaces everything with one item holding one format.
    setContents({{{{plainTextFormat, text.toUtf8()}}}});
    return true;
}

void MemoryPasteboard::setPrimarySelection(const QString &text)
{
    // Leaves the change count alone.
    m_primarySelection = text;
}

qint64 MemoryPasteboard::changeCount() const
{
    return m_changeCount;
}

std::optional<QString> MemoryPasteboard::plainText() const
{
    if (m_contents.items.isEmpty() || !m_contents.items.first().contains(plainTextFormat))
        return std::nullopt;
    return QString::fromUtf8(m_contents.items.first().value(plainTextFormat));
}

} // namespace vrell
