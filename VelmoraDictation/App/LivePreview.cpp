/*
 * Joins the recorder, the engine's streaming session and the live typer for one recording. start()
 * opens the session, feeds it chunks and launches typeRevisions(), which polishes each update and
 * types it, or keeps it while held keys stand in the way. stopRevising() ends that loop but keeps
 * the session, so erase() or complete() can still settle the typed text. reset() then clears the
 * state for the next recording.
 */
#include "LivePreview.h"

#include "App/DeliveryGate.h"
#include "Audio/AudioRecorder.h"
#include "Platform/KeyEventPoster.h"

namespace vrell {

LivePreview::LivePreview(KeyEventPoster &poster, TextInjector &injector, DeliveryGate &gate,
                         std::function<QString(const QString &)> polish, QObject *parent)
    : QObject(parent)
    , m_poster(poster)
    , m_gate(gate)
    , m_polish(std::move(polish))
    , m_typer(poster, injector)
{
    // Checked again before every run the typer sends, so nothing it still
    // holds reaches a destination the user has left.
    m_typer.mayContinue = [this] { return m_gate.allowsLiveTyping(); };
    m_typer.rewriteInPlace = [this](const QString &shown, const QString &wanted) {
        return m_gate.rewriteAtOrigin(shown, wanted);
    };
}

bool LivePreview::start(Transcriber &transcriber, AudioRecorder &recorder)
{
    m_session = transcriber.makeStreamingTranscription();
    if (!m_session)
        return false;
    // The recorder keeps the consumer, so it holds only a weak pointer: chunks that arrive after
    // the session has gone are dropped instead of keeping it alive.
    std::weak_ptr<StreamingTranscription> session = m_session;
    recorder.setChunkConsumer([session](const std::vector<float> &chunk) {
        if (const auto live = session.lock())
            live->append(chunk);
    });
    CancellationToken token;
    m_revisions = token;
    // Nobody awaits this task. It therefore owns its session and token by value and reaches the
    // preview through a QPointer, which turns null if the preview is destroyed.
    typeRevisions(QPointer<LivePreview>(this), m_session, token);
    return true;
}

QCoro::Task<void> LivePreview::typeRevisions(QPointer<LivePreview> self,
                                             std::shared_ptr<StreamingTranscription> session, CancellationToken token)
{
    while (true) {
        std::optional<LiveTranscript> update;
        try {
            auto next = session->nextUpdate();
            update = co_await next;
        } catch (...) {
            // A failing engine only ends the preview; the text typed so far stays.
            co_return;
        }
        // All of this may have changed during the wait, so it is checked before the preview is
        // touched. An empty update means that the transcript has ended.
        if (!update || token.isCancelled() || !self)
            co_return;
        // Only the newest revision is kept: if "a" and then "a b" arrive while the key is down,
        // the release types "a b" alone.
        if (self->waitsForRelease()) {
            self->m_waiting = self->m_polish(update->full());
            self->m_heldBack = true;
        } else if (self->mayType())
            self->m_typer.apply(self->m_polish(update->full()));
    }
}

void LivePreview::setKeysHeld(bool held)
{
    m_keysHeld = held;
    if (held || !m_waiting)
        return;
    // Emptied before typing, so one release uses a revision up even when the gate refuses it.
    const QString waiting = *std::exchange(m_waiting, std::nullopt);
    if (m_revisions && mayType())
        m_typer.apply(waiting);
}

bool LivePreview::waitsForRelease() const
{
    return m_keysHeld && !m_poster.typesBesideHeldKeys();
}

// May be called repeatedly, since a missing token is skipped. The result is null when no preview
// was started.
std::shared_ptr<StreamingTranscription> LivePreview::stopRevising()
{
    if (m_revisions)
        m_revisions->cancel();
    m_revisions.reset();
    // The final words replace whatever waited, or was not typed yet.
    m_waiting.reset();
    m_typer.dropUnsent();
    return m_session;
}

// Takes the session by value, which keeps it alive until the cancel finishes even after reset()
// has let go of it. It must not be null; errors from cancelling are swallowed.
QCoro::Task<void> LivePreview::end(std::shared_ptr<StreamingTranscription> session)
{
    try {
        auto cancelled = session->cancel();
        co_await cancelled;
    } catch (...) {
    }
}

// More than a query: the first refusal freezes the typer, and while it is frozen the gate is not
// asked again, even if it would allow typing.
bool LivePreview::mayType()
{
    if (!m_typer.isFrozen && !m_gate.allowsLiveTyping())
        m_typer.freeze();
    return !m_typer.isFrozen;
}

void LivePreview::erase()
{
    if (m_session && mayType())
        m_typer.eraseAll();
}

// On refusal `done` runs before this returns; otherwise it runs when the typer reports back, and
// the gate is asked at that later moment.
void LivePreview::complete(const QString &text, std::function<void(bool)> done)
{
    if (!mayType()) {
        done(false);
        return;
    }
    // Keys dropped as the user moved on did not place what they carried, and
    // where the user moved on before the field had read the words, its focus
    // leaving may have changed where they went.
    m_typer.complete(text, [this, done = std::move(done)](bool placed) {
        done(placed && !m_gate.droppedKeys() && !m_gate.isClosed());
    });
}

// The revision loop is cancelled before the session, so an update released by the ending session
// is not typed.
void LivePreview::reset()
{
    stopRevising();
    if (m_session)
        end(std::exchange(m_session, nullptr));
    m_typer.reset();
    m_keysHeld = false;
    m_waiting.reset();
    m_heldBack = false;
}

} // namespace vrell
