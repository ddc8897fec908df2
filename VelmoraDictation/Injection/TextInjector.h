#pragma once

#include "Platform/PasteChord.h"
#include "Platform/Pasteboard.h"

#include <QObject>
#include <QQueue>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vrell {

class KeyEventPoster;
class Workspace;

// Delivers finished text by way of the clipboard: saves what restoring needs,
// puts the text there, posts the paste keystroke, and puts the saved contents
// back after a delay unless someone else wrote the clipboard meanwhile. For a
// terminal that pastes only the primary selection, the text is offered there
// as well and the terminal's own paste key is posted.
// Requests run one at a time, so two quick dictations never mix clipboards.
//
// The clipboard is saved ahead of the paste (prepareSnapshot()) and read off
// the main thread within `snapshotDeadline`; a paste whose clipboard owner
// does not hand everything over in time does not happen (the text is not
// delivered), since the user's clipboard could not be put back after it.
class TextInjector final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds restoreDelay{800};
    static constexpr std::chrono::milliseconds snapshotDeadline{1000};
    // A held paste the destination has read ends so much later: time for
    // it to insert the text before keys that follow arrive.
    static constexpr std::chrono::milliseconds readInsertedWithin{20};
    using Scheduler = std::function<void(std::function<void()>)>;

    // Without a scheduler the restore step runs `restoreDelay` later on the
    // event loop.
    TextInjector(Pasteboard &pasteboard, KeyEventPoster &poster, const Workspace &workspace,
                 Scheduler scheduleRestore = {}, QObject *parent = nullptr);
    // A restore still waiting for its delay happens at once.
    ~TextInjector() override;

    void inject(const QString &text, std::function<bool()> shouldInject = {}, std::function<void(bool)> didInject = {},
                std::function<void()> completion = {});
    // Saves the clipboard now, and again whenever it changes until the next
    // paste or stopPreparing(), so that the paste finds it saved.
    void prepareSnapshot();
    void stopPreparing() { m_isPreparing = false; }
    // Pastes from now until releaseClipboard() share one save of the
    // clipboard: each still keeps the next request waiting for the restore
    // delay, or until the destination has read it where the clipboard tells
    // that, but none restores, and the saved contents come back once,
    // `restoreDelay` after the release.
    void holdClipboard() { m_isHolding = true; }
    void releaseClipboard();
    // Whether the user holds the dictation key. Where the desktop adds held
    // keys to every key posted (KeyEventPoster::typesBesideHeldKeys), no
    // paste starts meanwhile: the next one waits for the release.
    void setUserHoldsKeys(bool holds);

    PasteboardContents snapshot() const { return m_pasteboard.contents(); }
    void restore(const PasteboardContents &contents) { m_pasteboard.setContents(contents); }

    bool isInjecting() const { return m_isInjecting; }
    // Whether the clipboard tells when the destination reads a paste.
    bool tellsReads() const { return m_pasteboard.tellsTransfers(); }
    // The destination has read the paste still under way, by the
    // clipboard's word: the words are in, whatever keys come after.
    bool pasteWasRead() const { return m_pasteWasRead; }
    // Tells, once the paste under way has ended, whether the destination
    // read it; at once where none is under way.
    void whenPasteEnds(std::function<void(bool read)> told);
    // How the frontmost window pastes and edits.
    PasteChord pasteChord() const;

private:
    struct Request {
        QString text;
        std::function<bool()> shouldInject;
        std::function<void(bool)> didInject;
        std::function<void()> completion;
    };
    // The clipboard as it was at `changeCount`; no contents when its owner
    // did not hand them over in time.
    struct Saved {
        qint64 changeCount = 0;
        std::optional<PasteboardContents> contents;
    };

    void injectNext();
    // The paste has reached the desktop: it ends `restoreDelay` later,
    // restoring the clipboard unless it is held; held, it ends once the
    // destination has read it and had `readInsertedWithin`.
    void settle(std::function<void()> completion);
    void pasteRead(qint64 changeCount);
    void endOnceInserted(quint64 paste);
    void endPaste(quint64 paste);
    // A held clipboard still holds our last paste, so the next one needs no snapshot.
    bool continuesHold() const;
    bool hasCurrentSnapshot() const;
    bool waitsForRelease() const;
    void readSnapshot();
    void restoreUnlessChanged();

    Pasteboard &m_pasteboard;
    KeyEventPoster &m_poster;
    const Workspace &m_workspace;
    Scheduler m_scheduleRestore;
    QQueue<Request> m_pending;
    bool m_isInjecting = false;
    bool m_isRunningQueue = false;
    bool m_isPreparing = false;
    bool m_isHolding = false;
    bool m_userHoldsKeys = false;
    std::optional<Saved> m_snapshot;
    // The change count the read in flight started at.
    std::optional<qint64> m_readingAt;
    quint64 m_readGeneration = 0;
    // What the scheduled restore will put back: the paste's change count and the contents before it.
    std::optional<Saved> m_pendingRestore;
    // The paste waiting to end and its completion.
    quint64 m_pastesSettled = 0;
    std::optional<quint64> m_settlingPaste;
    std::function<void()> m_settlingCompletion;
    // The paste's change count until it is read, and whether it was.
    std::optional<qint64> m_awaitedRead;
    bool m_pasteWasRead = false;
    QList<std::function<void(bool read)>> m_pasteEndListeners;
    // Lets a scheduled restore or a late read notice that the injector is gone.
    std::shared_ptr<TextInjector *> m_alive;
};

} // namespace vrell
