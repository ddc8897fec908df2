/*
 * Speaks to a speech server on this machine by turning each call into an HTTP request built from a
 * connection file that is read again each time. Ordinary calls go through request(), which checks
 * access and connection, sends through the transport, then checks both again before the reply is
 * parsed. A run starts with begin(), whose id then names it in append(), finish(), cancel() and
 * previews(). previews() does not use the transport: one coroutine streams events into a queue
 * while another checks each event and passes it on. cancel() leaves out the access check.
 */
#include "LoopbackQuorinSpeechClient.h"

#include "AsyncEvent.h"
#include "JsonReader.h"
#include "LoopbackHttpExchange.h"
#include "Platform/LoopbackListeners.h"
#include "QuorinComputeConnection.h"
#include "QuorinEventLines.h"
#include "UuidText.h"

#include <QJsonDocument>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <qcoro/qcorofuture.h>

namespace vrell {

namespace {

using namespace std::chrono_literals;

// sendOverLoopback() and transferEvents() copy these into the total timeout, so each one bounds a
// whole exchange and not just a silence.
constexpr auto capabilitiesTimeout = 15s;
// Two hours, because the install reply arrives only at the end of one long request.
constexpr auto setupTimeout = 7200s;
constexpr auto runTimeout = 300s;
constexpr auto cancelTimeout = 10s;
// Ends a preview stream after 20 minutes even while events still arrive.
constexpr auto previewsTimeout = 1200s;

// The id goes into the path as it stands, without escaping; begin() hands out only ids that parse
// as UUIDs.
QString runPath(const QString &runID, const char *action)
{
    return QStringLiteral("/v1/speech/runs/") + runID + QLatin1Char('/') + QLatin1String(action);
}

// Refuses anything but the loopback address with a port, and a port on
// which another user's server listens.
void requireOwnLoopback(const QUrl &url, const LoopbackListeners &listeners)
{
    // QUrl::port() gives -1 when the URL names no port, so the lower bound refuses that case too.
    // The host is compared as text, so "localhost" is refused as well.
    if (url.scheme() != QLatin1String("http") || url.host() != QLatin1String("127.0.0.1") || url.port() < 1
        || url.port() > 65535)
        throw QuorinSpeechError::access();
    // The range check above makes the cast lossless. The owner is looked up for each request,
    // since a port can pass to another process between two of them.
    if (!listeners.ownedByCurrentUser(quint16(url.port())))
        throw QuorinSpeechError::unavailable();
}

// Only a 200 reply is read; its status decides before any byte of its body.
void requireReadableHead(const LoopbackHttpExchange::Head &head)
{
    if (head.status == 403)
        throw QuorinSpeechError::access();
    // A reply that declares no length counts as 0 here and passes; the collector in
    // sendOverLoopback() then holds it to the same limit. A redirect is not a 200 and so ends
    // here.
    if (head.status != 200 || head.declaredLength.value_or(0) > LoopbackQuorinSpeechClient::maxReplyBytes)
        throw QuorinSpeechError::unavailable();
}

QCoro::Task<QByteArray> sendOverLoopback(std::shared_ptr<const LoopbackListeners> listeners, HttpRequest request,
                                         CancellationToken token)
{
    // This must come before the exchange: the request already carries the token in its headers.
    requireOwnLoopback(request.url, *listeners);
    // The plain timeout limits only silence, so without this a host sending a byte now and then
    // could hold the call open far longer.
    request.totalTimeout = request.timeout;
    QByteArray body;
    // Captures the body by reference, which holds because both live in this coroutine's frame
    // until the exchange has been awaited.
    const auto collect = [&body](QByteArrayView bytes) {
        // Tested before appending, so the buffer never exceeds the limit. With 262,000 bytes held,
        // 144 more reach 262,144 and are taken, while 145 more throw.
        if (body.size() + bytes.size() > LoopbackQuorinSpeechClient::maxReplyBytes)
            throw QuorinSpeechError::response();
        body.append(bytes);
    };
    try {
        auto exchanging = LoopbackHttpExchange::run(std::move(request), requireReadableHead, collect, std::move(token));
        co_await exchanging;
    } catch (const NotHttpReplyError &) {
        // Only this error is translated; HttpError, cancellation and the errors thrown by the two
        // callbacks reach the caller unchanged.
        throw QuorinSpeechError::unavailable();
    }
    co_return body;
}

// The events of a preview stream, handed from the transfer to the reader.
class EventQueue {
public:
    void push(QuorinSpeechEvent event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        wake();
    }
    // Called once by the transfer, after its last push. A null failure means an orderly end.
    void end(std::exception_ptr failure = nullptr)
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_failure = failure;
        wake();
    }
    // The next event; nothing once the stream ended; the transfer's failure.
    QCoro::Task<std::optional<QuorinSpeechEvent>> next()
    {
        for (;;) {
            // A new event for each pass, because wake() uses up the registered one.
            AsyncEvent arrived;
            {
                std::lock_guard lock(m_mutex);
                // Queued events go out before the end or a failure is looked at, so whatever
                // arrived before the connection broke is still delivered.
                if (!m_events.empty()) {
                    QuorinSpeechEvent event = std::move(m_events.front());
                    m_events.pop_front();
                    co_return event;
                }
                // Must come before the test of m_ended: end() sets both, and the other order would
                // make a failure look like an orderly end.
                if (m_failure)
                    std::rethrow_exception(m_failure);
                if (m_ended)
                    co_return std::nullopt;
                // Registered under the same lock that found the queue empty, so no push can slip
                // in between. There is one slot, hence one reader at a time; a second would
                // displace the first and leave it waiting.
                m_waiter = arrived;
            }
            // The lock is released by now. Held across the suspension, it would block the very
            // push that has to wake this reader.
            co_await arrived.future();
        }
    }

private:
    // The caller holds m_mutex. Emptying the slot while taking the waiter means each one is set
    // once, and a push with nobody waiting only queues its event.
    void wake()
    {
        if (m_waiter)
            std::exchange(m_waiter, std::nullopt)->set();
    }

    // Guards all the members below.
    std::mutex m_mutex;
    std::deque<QuorinSpeechEvent> m_events;
    std::optional<AsyncEvent> m_waiter;
    bool m_ended = false;
    // Set together with m_ended; stays null when the stream ended in order.
    std::exception_ptr m_failure;
};

// Runs the streaming exchange and turns its bytes into queued events. Failures are not thrown from
// here but handed to the queue, so the reader meets them in order, after the events that came
// before.
QCoro::Task<void> transferEvents(HttpRequest request, std::shared_ptr<EventQueue> queue, CancellationToken token)
{
    request.totalTimeout = request.timeout;
    QuorinEventLines lines;
    std::exception_ptr failure;
    try {
        auto streaming = LoopbackHttpExchange::run(
            std::move(request),
            [](const LoopbackHttpExchange::Head &head) {
                if (head.status != 200)
                    throw QuorinSpeechError::unavailable();
            },
            [&lines, queue](QByteArrayView bytes) {
                // One piece of the body may complete no event or several; the parser keeps its
                // state between pieces, so it lives outside the callback.
                for (QuorinSpeechEvent &event : lines.feed(bytes))
                    queue->push(std::move(event));
            },
            std::move(token));
        co_await streaming;
    } catch (const NotHttpReplyError &) {
        failure = std::make_exception_ptr(QuorinSpeechError::unavailable());
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached on success and on failure alike; without it the reader would wait forever.
    queue->end(failure);
}

// A reply body that is no JSON text at all, such as one the host's close
// cut short where nothing announced its length, is the host failing to
// answer, not a reply of another shape.
void requireJsonText(const QByteArray &reply)
{
    QJsonParseError error;
    // The parsed document is dropped, as only the verdict counts. An empty body is no JSON text
    // and fails too.
    QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError)
        throw QuorinSpeechError::response();
}

// Both bounds are included; NaN and the infinities fail.
bool isFiniteWithin(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

// Encodes each sample as the four bytes of its float, lowest byte first on any machine. For
// example 1.0 has the bits 0x3F800000, is stored as 00 00 80 3F and alone gives "AACAPw==".
QString base64PCM(const std::vector<float> &samples)
{
    QByteArray bytes(qsizetype(samples.size()) * 4, Qt::Uninitialized);
    for (size_t index = 0; index < samples.size(); ++index) {
        quint32 bits = 0;
        // memcpy reads the bits without breaking the aliasing rules, as a pointer cast would.
        std::memcpy(&bits, &samples[index], sizeof bits);
        qToLittleEndian(bits, bytes.data() + index * 4);
    }
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

void LoopbackQuorinSpeechClient::requireSound(const Transcription &transcription)
{
    // Segment times are held to 610 s, not to this transcript's own duration, so a segment may end
    // a little after the audio does. The count is tested before the walk, so an oversized list is
    // refused without being gone through. A segment with equal start and end is accepted.
    const bool sound = isFiniteWithin(transcription.confidence, 0, 1)
        && isFiniteWithin(transcription.audioDuration, 0, 600) && std::isfinite(transcription.processingTime)
        && transcription.processingTime >= 0 && transcription.segments.size() <= 10000
        && std::all_of(transcription.segments.begin(), transcription.segments.end(),
                       [](const TranscriptionSegment &segment) {
                           return isFiniteWithin(segment.start, 0, 610) && isFiniteWithin(segment.end, 0, 610)
                               && segment.start <= segment.end
                               && (segment.granularity == QLatin1String("word")
                                   || segment.granularity == QLatin1String("segment"));
                       });
    if (!sound)
        throw QuorinSpeechError::response();
}

// The default transport is built from m_listeners, because the parameter has been moved from by
// then. That needs m_listeners to stay declared before m_transport.
LoopbackQuorinSpeechClient::LoopbackQuorinSpeechClient(QString path, QString identity, QString epoch,
                                                       QuorinSpeech::AccessCheck check,
                                                       std::shared_ptr<const LoopbackListeners> listeners,
                                                       Transport transport)
    : m_path(std::move(path))
    , m_identity(std::move(identity))
    , m_epoch(std::move(epoch))
    , m_check(std::move(check))
    , m_listeners(std::move(listeners))
    , m_transport(transport ? std::move(transport) : loopbackTransport(m_listeners))
{
}

LoopbackQuorinSpeechClient::Transport LoopbackQuorinSpeechClient::loopbackTransport(
    std::shared_ptr<const LoopbackListeners> listeners)
{
    // The lambda is no coroutine itself: it passes its own share of the listeners to one, so a
    // request under way does not depend on the lambda or the client staying alive.
    return [listeners](HttpRequest request, CancellationToken token) {
        return sendOverLoopback(listeners, std::move(request), std::move(token));
    };
}

// The check's result is not used, so it can refuse only by throwing. The token is looked at
// afterwards, which also catches a cancellation that came while the check was pending.
QCoro::Task<void> LoopbackQuorinSpeechClient::requireAccess(CancellationToken token) const
{
    auto check = m_check();
    co_await check;
    token.throwIfCancelled();
}

// The identity covers client id and token but not the port, so a host that comes back on another
// port is still accepted, while a new token gives changed().
QuorinComputeConnection LoopbackQuorinSpeechClient::currentConnection() const
{
    QuorinComputeConnection connection = QuorinComputeConnection::read(m_path);
    if (connection.identity() != m_identity)
        throw QuorinSpeechError::changed();
    return connection;
}

HttpRequest LoopbackQuorinSpeechClient::httpRequest(const QuorinComputeConnection &connection, QByteArray method,
                                                    const QString &path, const std::optional<QJsonObject> &body,
                                                    std::chrono::seconds timeout) const
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = connection.baseURL;
    request.url.setPath(path);
    request.timeout = timeout;
    request.headers = {{"Authorization", "Bearer " + connection.token.toUtf8()},
                       {"X-Velmora-Quorin-Client", connection.clientId.toUtf8()}};
    // No body and an empty object differ: finish() and cancel() send "{}" with a content type, a
    // GET sends neither.
    if (body) {
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    }
    return request;
}

// The shared path of all calls but cancel() and previews(). The order matters: access, connection,
// send, access, connection, and only then the reply's content.
QCoro::Task<QByteArray> LoopbackQuorinSpeechClient::request(QByteArray method, QString path,
                                                            std::optional<QJsonObject> body,
                                                            std::chrono::seconds timeout, CancellationToken token)
{
    auto before = requireAccess(token);
    co_await before;
    const QuorinComputeConnection connection = currentConnection();
    auto sending = m_transport(httpRequest(connection, std::move(method), path, body, timeout), token);
    QByteArray reply = co_await sending;
    // The user may have switched connection, signed out or moved to another
    // epoch while the request was out: such a reply is no longer ours.
    auto after = requireAccess(token);
    co_await after;
    // Called only for what it throws. It comes before the JSON check, so a switched connection is
    // reported as such even when the reply is also unreadable.
    currentConnection();
    requireJsonText(reply);
    co_return reply;
}

// Takes no token, so this and the calls built on it cannot be cancelled by the caller.
QCoro::Task<QuorinSpeechCapabilities> LoopbackQuorinSpeechClient::capabilities()
{
    auto fetching = request("GET", QStringLiteral("/v1/speech/capabilities"), std::nullopt, capabilitiesTimeout, {});
    const QByteArray reply = co_await fetching;
    QuorinSpeechCapabilities capabilities = QuorinSpeechCapabilities::fromJson(JsonReader::parseObject(reply));
    capabilities.requireSupported();
    co_return capabilities;
}

QCoro::Task<QuorinSpeechCapabilities> LoopbackQuorinSpeechClient::availability(QString modelID)
{
    auto fetching = capabilities();
    QuorinSpeechCapabilities capabilities = co_await fetching;
    capabilities.requireAvailable(modelID);
    co_return capabilities;
}

QCoro::Task<void> LoopbackQuorinSpeechClient::checkAvailability(QString modelID)
{
    auto checking = availability(std::move(modelID));
    co_await checking;
}

QCoro::Task<void> LoopbackQuorinSpeechClient::setup(QString modelID)
{
    // Availability is confirmed first, so an unsupported host or unavailable model fails within
    // seconds and not inside the long install request.
    auto checking = availability(modelID);
    co_await checking;
    auto installing = request("POST", QStringLiteral("/v1/speech/models/setup"),
                              QJsonObject{{QStringLiteral("modelId"), modelID}}, setupTimeout, {});
    const QByteArray reply = co_await installing;
    if (!JsonReader::parseObject(reply).boolean(QStringLiteral("installed")))
        throw QuorinSpeechError::unavailable();
}

QCoro::Task<void> LoopbackQuorinSpeechClient::prepare(QString modelID)
{
    auto checking = availability(modelID);
    const QuorinSpeechCapabilities capabilities = co_await checking;
    capabilities.requireReady(modelID);
}

// Two requests in sequence: prepare() fetches the capabilities and requires a ready model, then
// the run is created.
QCoro::Task<QString> LoopbackQuorinSpeechClient::begin(QString modelID, std::optional<QString> languageCode)
{
    auto preparing = prepare(modelID);
    co_await preparing;
    QJsonObject body{{QStringLiteral("modelId"), modelID},
                     {QStringLiteral("clientEpoch"), m_epoch},
                     {QStringLiteral("sampleRate"), 16000}};
    // Without a language the key is left out altogether, not sent as null.
    if (languageCode)
        body.insert(QStringLiteral("languageCode"), *languageCode);
    auto starting = request("POST", QStringLiteral("/v1/speech/runs"), body, runTimeout, {});
    const QByteArray reply = co_await starting;
    const JsonReader started = JsonReader::parseObject(reply);
    const QString id = started.string(QStringLiteral("id"));
    // The id becomes part of later paths, so it must be a UUID. The reply must also name the
    // requested model and be ready for audio.
    if (!UuidText::parse(id) || started.string(QStringLiteral("modelId")) != modelID
        || started.string(QStringLiteral("state")) != QLatin1String("ready"))
        throw QuorinSpeechError::response();
    co_return id;
}

QCoro::Task<void> LoopbackQuorinSpeechClient::append(std::vector<float> samples, QString runID, qint64 sequence,
                                                     CancellationToken token)
{
    // Checked before anything is sent. A full chunk of 65,536 samples is about 4.1 s at the 16,000
    // Hz declared in begin(); an empty chunk is refused.
    const bool valid = !samples.empty() && qsizetype(samples.size()) <= maxChunkSamples
        && std::all_of(samples.begin(), samples.end(),
                       [](float sample) { return std::isfinite(sample) && std::fabs(sample) <= 1.0f; });
    if (!valid)
        throw QuorinSpeechError::audio();
    const QJsonObject body{{QStringLiteral("sequence"), sequence}, {QStringLiteral("base64PCM"), base64PCM(samples)}};
    auto sending = request("POST", runPath(runID, "audio"), body, runTimeout, std::move(token));
    const QByteArray reply = co_await sending;
    // The host must echo the number of this very chunk; any other answer means the two sides
    // disagree about what was received.
    if (JsonReader::parseObject(reply).integer(QStringLiteral("sequence")) != sequence)
        throw QuorinSpeechError::response();
}

QCoro::Task<Transcription> LoopbackQuorinSpeechClient::finish(QString runID, CancellationToken token)
{
    auto finishing = request("POST", runPath(runID, "finish"), QJsonObject{}, runTimeout, std::move(token));
    const QByteArray reply = co_await finishing;
    Transcription transcription = Transcription::fromJsonBytes(reply);
    requireSound(transcription);
    co_return transcription;
}

QCoro::Task<void> LoopbackQuorinSpeechClient::cancel(QString runID)
{
    // No access or cancellation check: a run must still be dropped from a
    // task being cancelled or after the caller's epoch moved on. The file is
    // still compared, so the token only goes where it belongs.
    try {
        // Inside the try, so an unreadable or changed connection file also ends the call quietly.
        // The caller never learns whether the cancel succeeded.
        const QuorinComputeConnection connection = currentConnection();
        auto sending = m_transport(
            httpRequest(connection, "POST", runPath(runID, "cancel"), QJsonObject{}, cancelTimeout), {});
        const QByteArray reply = co_await sending;
        JsonReader::parseObject(reply).string(QStringLiteral("state"));
    } catch (...) {
        // Best effort: the host drops abandoned runs on its own.
    }
}

QCoro::Task<void> LoopbackQuorinSpeechClient::previews(QString runID, std::function<void(LiveTranscript)> update,
                                                       CancellationToken token)
{
    auto before = requireAccess(token);
    co_await before;
    HttpRequest events = httpRequest(currentConnection(), "GET", runPath(runID, "events"), std::nullopt,
                                     previewsTimeout);
    // The stream does not pass through m_transport, so the check that the default transport makes
    // has to be repeated here before the token goes out.
    requireOwnLoopback(events.url, *m_listeners);

    auto queue = std::make_shared<EventQueue>();
    // A token of its own lets this method stop the transfer without cancelling the caller's token;
    // the registration carries a cancellation the other way.
    const CancellationToken transferToken;
    const auto registration = token.onCancel([transferToken] { transferToken.cancel(); });
    // QCoro tasks start at once, so the transfer is already running while the loop below reads.
    auto transfer = transferEvents(std::move(events), queue, transferToken);

    std::exception_ptr failure;
    try {
        qint64 lastID = 0;
        for (;;) {
            auto taking = queue->next();
            const std::optional<QuorinSpeechEvent> event = co_await taking;
            // The stream ended in order, even if no "completed" event came; that counts as a
            // normal end.
            if (!event)
                break;
            auto checking = requireAccess(token);
            co_await checking;
            currentConnection();
            // Ids must rise but may skip: after 7, a 9 is fine, while another 7 or a 5 ends the
            // stream. The first must be above 0.
            if (event->runId != runID || event->id <= lastID)
                throw QuorinSpeechError::changed();
            lastID = event->id;
            // A transcript that lacks either text is passed over, as are unknown types, but its id
            // still counts.
            if (event->type == QLatin1String("transcript") && event->confirmed && event->volatileText)
                update(LiveTranscript{*event->confirmed, *event->volatileText});
            else if (event->type == QLatin1String("completed") || event->type == QLatin1String("cancelled"))
                break;
        }
    } catch (...) {
        // Kept for later, because a handler may not contain co_await and the transfer has to be
        // finished first.
        failure = std::current_exception();
    }
    // Needed when the loop stopped before the stream did, or the wait below could last until the
    // timeout. The cancellation error this causes lands in the queue, which nobody reads any more.
    transferToken.cancel();
    co_await transfer;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vrell
