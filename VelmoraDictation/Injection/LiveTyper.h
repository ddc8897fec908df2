#pragma once

#include <QString>
#include <QStringList>

namespace vrell {

class KeyEventPoster;

// How to turn the typed text into a new text: delete this many characters
// (grapheme clusters) from the end, then type the insertion.
struct TypedTextDiff {
    qsizetype deleteCount = 0;
    QString insertion;

    static TypedTextDiff from(const QString &typed, const QString &text);

    friend bool operator==(const TypedTextDiff &, const TypedTextDiff &) = default;
};

// Types a revisable text live into the focused application: for every new
// version it deletes back to the first changed character and types the rest.
// It never reads the screen; a frozen typer changes nothing.
class LiveTyper {
public:
    // A chunk of typed text holds at most this many UTF-16 code units.
    static constexpr qsizetype chunkLimit = 20;

    explicit LiveTyper(KeyEventPoster &poster);

    void apply(const QString &text);
    void eraseAll();

    // What this typer believes is on screen since typing started.
    QString typed;
    bool isFrozen = false;

    // The chunks `text` is typed in: whole characters, at most `chunkLimit`
    // code units each unless one character alone is longer.
    static QStringList chunks(const QString &text);

private:
    void postDeletes(qsizetype count);

    KeyEventPoster &m_poster;
};

} // namespace vrell
