#pragma once

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace vrell {

class KeyEventPoster;
class TextInjector;

// How to turn the typed text into a new text: delete this many characters
// (grapheme clusters) from the end, then type the insertion.
struct TypedTextDiff {
    qsizetype deleteCount = 0;
    QString insertion;

    static TypedTextDiff from(const QString &typed, const QString &text);

    friend bool operator==(const TypedTextDiff &, const TypedTextDiff &) = default;
};

// A stretch of an insertion: typed on the keyboard layout's keys, or pasted
// because the layout has no key for its characters.
struct TextRun {
    QString text;
    bool pasted = false;

    friend bool operator==(const TextRun &, const TextRun &) = default;
};

// Types a revisable text live into the focused application: for every new
// version it deletes back to the first changed character and types the rest.
// Characters the keyboard layout lacks are pasted through the paste
// injector, which gives the user's clipboard back after each paste; what
// comes after a paste waits for it, so the text arrives in order. It never
// reads the screen; a frozen typer changes nothing.
class LiveTyper {
public:
    // A chunk of typed text holds at most this many UTF-16 code units.
    static constexpr qsizetype chunkLimit = 20;

    LiveTyper(KeyEventPoster &poster, TextInjector &injector);
    ~LiveTyper();
    LiveTyper(const LiveTyper &) = delete;
    LiveTyper &operator=(const LiveTyper &) = delete;

    void apply(const QString &text);
    void eraseAll();
    // Freezes the typer and drops what it has not sent yet.
    void freeze();
    // Deletions, keys or pastes are still waiting for a paste before them.
    bool isSending() const { return m_isPasting || !m_steps.isEmpty(); }

    // What this typer believes is on screen since typing started, counting
    // what is still being sent.
    QString typed;
    bool isFrozen = false;

    // The chunks `text` is typed in: whole characters, at most `chunkLimit`
    // code units each unless one character alone is longer.
    static QStringList chunks(const QString &text);
    // `text` split, in order, into runs of whole characters `canType`
    // accepts and runs of those it refuses.
    static QList<TextRun> runs(const QString &text, const std::function<bool(const QString &)> &canType);

private:
    // Deletions, then a run, sent in the order they were asked for.
    struct Step {
        qsizetype deleteCount = 0;
        TextRun run;
    };

    void send();
    void postDeletes(qsizetype count);
    void paste(const QString &text);

    KeyEventPoster &m_poster;
    TextInjector &m_injector;
    QQueue<Step> m_steps;
    bool m_isPasting = false;
    bool m_isSending = false;
    // Grows at each freeze, so a paste already queued at the injector is skipped.
    quint64 m_freezes = 0;
    // Lets a paste's callbacks notice that the typer is gone.
    std::shared_ptr<LiveTyper *> m_alive;
};

} // namespace vrell
