#pragma once

#include "Platform/Accessibility.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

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
// From a character the keyboard layout lacks, the rest of a version is
// pasted through the paste injector, every paste of one typing sharing one
// save of the user's clipboard, which comes back when the typing ends.
//
// It sends one step at a time (one Delete, one chunk of text or one paste)
// and the next only once the desktop has taken the one before and the
// destination still holds, always towards the newest text, so what it has
// not sent yet can still be dropped: a frozen typer changes nothing, and
// completing places the rest at once. It reads nothing back but, completing,
// whether the field holds what it typed, where the field offers its text.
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
    // Corrects the screen to the final `text`, once a paste still being
    // read has been. The user may turn away at any moment now, and a key
    // goes wherever the focus is as it arrives: where the field offers its
    // text for editing, the words are put right through the field itself,
    // once it shows what was typed. Elsewhere, what is not on screen yet is
    // typed where the typer kept up, has pasted nothing and the layout has
    // every key, and otherwise pasted as one; where the end on screen
    // differs, it is selected and then replaced by one paste (or one
    // Delete), so a correction cut short leaves everything that was there.
    // `done` says whether it is all in place, once the desktop has taken
    // it; false when frozen or when the destination refused it.
    void complete(const QString &text, std::function<void(bool)> done);
    // Sends nothing more of the text so far: what has not been sent, a paste
    // not yet posted included, is dropped, and complete() places it at once.
    void dropUnsent();
    // Freezes the typer and drops what it has not sent yet.
    void freeze();
    // Forgets the text and a freeze for the next typing; what was not sent
    // is dropped.
    void reset();
    // Deletions, keys or pastes are still on their way or waiting to be sent.
    bool isSending() const { return !isFrozen && (m_isWaiting || m_placed != typed); }

    // What this typer believes is on screen since typing started, counting
    // what is still being sent.
    QString typed;
    bool isFrozen = false;
    // Asked before each run is sent (the destination is still the one
    // typed into); false freezes the typer. Unset, typing goes on.
    std::function<bool()> mayContinue;
    // Makes the destination hold `wanted` where it holds `shown` before its
    // caret, through the field itself. Unset, the words go by keys.
    std::function<TextEditOutcome(const QString &shown, const QString &wanted)> rewriteInPlace;

    // The chunks `text` is typed in: whole characters, at most `chunkLimit`
    // code units each unless one character alone is longer.
    static QStringList chunks(const QString &text);
    // `text` split, in order, into runs of whole characters `canType`
    // accepts and runs of those it refuses.
    static QList<TextRun> runs(const QString &text, const std::function<bool(const QString &)> &canType);

private:
    struct Completion {
        std::function<void(bool)> done;
        // The typer was behind the text when it completed.
        bool wasBehind = false;
        // The field may still be put right through itself: it has not refused.
        bool mayRewriteInPlace = true;
        // Looks left for the field to show what was typed before the words go by keys.
        int fieldLooksLeft = fieldLooks;
    };

    // A field showing what was typed only later gets these looks, this far apart.
    static constexpr int fieldLooks = 100;
    static constexpr std::chrono::milliseconds fieldLookInterval{20};

    void send();
    void sendNextStep();
    // Towards the final words; false once they are all in place or refused.
    bool sendCompletionStep();
    // Puts the words right through the field; false where they go by keys.
    bool rewriteStep();
    void finishCompletion(bool placed);
    bool destinationHolds();
    // Resumes sending once the desktop has taken what was posted.
    void waitForDelivery();
    // Sends on, unless what was sent has been dropped meanwhile.
    std::function<void()> resumption();
    // This typer while nothing it sent has been dropped since `generation`.
    std::function<LiveTyper *()> typerFor(quint64 generation) const;
    QList<TextRun> layoutRuns(const QString &text) const;
    // Pastes `text` after what is placed. Live, what follows waits for the
    // paste's delay; completing, the words are in place once it is posted.
    void paste(const QString &text, bool completing);
    void postDeletes(qsizetype count);
    // Selects this many characters back from the caret.
    void postSelection(qsizetype count);
    void typeChunk(const QString &text);
    void endTyping();

    KeyEventPoster &m_poster;
    TextInjector &m_injector;
    // What is on screen once everything sent so far has arrived.
    QString m_placed;
    // What was on screen before the paste in flight, until its keystroke is posted.
    std::optional<QString> m_beforePaste;
    // A paste has been posted and may still be read by the destination.
    bool m_pasteBeingRead = false;
    // Characters at the end of what is placed that are selected, completing,
    // for the next keystroke to replace.
    qsizetype m_selected = 0;
    std::optional<Completion> m_completion;
    bool m_isWaiting = false;
    bool m_isSending = false;
    bool m_holdsClipboard = false;
    bool m_droppedUnsent = false;
    // Grows whenever what was sent is dropped, so late callbacks of a paste
    // or a delivery are ignored and a paste still queued is skipped.
    quint64 m_generation = 0;
    // Lets callbacks notice that the typer is gone.
    std::shared_ptr<LiveTyper *> m_alive;
};

} // namespace vrell
