#pragma once

#include "CancellationToken.h"
#include "Injection/LiveTyper.h"
#include "Transcriber.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace vrell {

class AudioRecorder;
class DeliveryGate;
class KeyEventPoster;
class TextInjector;

// Types a recording's words at its destination while they are spoken, from
// the engine's live transcript, revising them as it changes and correcting
// them to the final words, for as long as the delivery gate allows. Main
// thread only.
class LivePreview final : public QObject {
    Q_OBJECT

public:
    // `polish` turns a live transcript into the text to type; what the
    // keyboard layout cannot type is pasted through `injector`.
    LivePreview(KeyEventPoster &poster, TextInjector &injector, DeliveryGate &gate,
                std::function<QString(const QString &)> polish, QObject *parent = nullptr);

    // Starts previewing when the engine offers a live transcript: the
    // recorder's chunks feed it and each revision is typed. False when not.
    bool start(Transcriber &transcriber, AudioRecorder &recorder);
    bool isRunning() const { return m_session != nullptr; }
    // What has been typed so far.
    const QString &typed() const { return m_typer.typed; }
    // Whether the user holds the dictation key. Where posted keys would
    // carry the held ones, revisions wait for the release, and the newest
    // is typed then.
    void setKeysHeld(bool held);
    // Whether this recording's revisions waited for a release and none was
    // typed: the final words are then better pasted than typed.
    bool heldBackRevisions() const { return m_heldBack && m_typer.typed.isEmpty(); }

    // Types no further revisions and gives the running preview, which the
    // caller ends (end()) before the whole recording is transcribed.
    std::shared_ptr<StreamingTranscription> stopRevising();
    static QCoro::Task<void> end(std::shared_ptr<StreamingTranscription> session);
    // Deletes what was typed, when the gate allows.
    void erase();
    // Corrects what was typed to `text` and says, once it is all in place,
    // whether it got there; false when the gate refused it.
    void complete(const QString &text, std::function<void(bool)> done);
    // Ends a running preview and forgets what was typed.
    void reset();

private:
    // A closed gate stays closed for the recording: the typer freezes.
    bool mayType();
    static QCoro::Task<void> typeRevisions(QPointer<LivePreview> self, std::shared_ptr<StreamingTranscription> session,
                                           CancellationToken token);

    bool waitsForRelease() const;

    KeyEventPoster &m_poster;
    DeliveryGate &m_gate;
    std::function<QString(const QString &)> m_polish;
    LiveTyper m_typer;
    std::shared_ptr<StreamingTranscription> m_session;
    std::optional<CancellationToken> m_revisions;
    bool m_keysHeld = false;
    // The newest revision while it waits for the release.
    std::optional<QString> m_waiting;
    bool m_heldBack = false;
};

} // namespace vrell
