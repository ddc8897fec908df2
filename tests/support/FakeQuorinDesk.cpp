/*
 * Plays the speech host end to end, so a client can find it through files and talk to it over real
 * HTTP. The constructor writes a connection file that points to a discovery file, which in turn
 * holds the server's port, and then installs the routes. Each handler first checks the token and
 * client id and answers 403 if either is wrong. The run handlers record what they receive under
 * m_mutex, and the accessors copy it out under the same lock.
 */
#include "FakeQuorinDesk.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>
#include <cstring>

namespace vrell::testing {

namespace {

// Replaces an existing file and leaves it readable and writable by its owner only. A failed open
// or a short write throws, so a test stops here and not later at a client that finds no host.
void writePrivateFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

QString freshToken()
{
    // One counter serves all desks in the process, so two desks or two exports don't share a
    // token. The number is padded to 39 digits: the first token is tok_ followed by 38 zeros and a
    // 1.
    static int exports = 0;
    return QStringLiteral("tok_%1").arg(++exports, 39, 10, QLatin1Char('0'));
}

LoopbackHttpServer::Reply json(const QJsonObject &object)
{
    return LoopbackHttpServer::Reply::json(object);
}

LoopbackHttpServer::Reply forbidden()
{
    return LoopbackHttpServer::Reply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("forbidden")}}, 403);
}

QJsonObject bodyOf(const LoopbackHttpServer::Request &request)
{
    // A body that is not a JSON object becomes an empty one, and the handlers then read default
    // values from it.
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

FakeQuorinDesk::FakeQuorinDesk(const QString &folder)
    : capabilities(readyCapabilities())
    , m_folder(folder)
    , m_token(freshToken())
{
    transcript.text = QStringLiteral("hello from the host");
    transcript.confidence = 0.9f;
    transcript.audioDuration = 1.0;
    transcript.processingTime = 0.1;
    transcript.segments = {{QStringLiteral("hello from the host"), 0.0, 1.0, QStringLiteral("segment")}};
    // Called in the body, when m_server is already built, because the discovery file needs its
    // port.
    writeFiles();
    routeAll();
}

FakeQuorinDesk::~FakeQuorinDesk()
{
    // A begin request still held would otherwise leave its handler waiting with nobody to wake it.
    releaseBegin();
}

// Describes a host with nothing left to set up: both models are installed and ready, and the grant
// names the same two ids. Being static, it gives a test a complete object to alter before
// assigning it to capabilities.
QJsonObject FakeQuorinDesk::readyCapabilities()
{
    const QJsonArray models{
        QJsonObject{{QStringLiteral("id"), QStringLiteral("parakeet-tdt-0.6b-v3-coreml")},
                    {QStringLiteral("installed"), true},
                    {QStringLiteral("ready"), true}},
        QJsonObject{{QStringLiteral("id"), QStringLiteral("openai_whisper-large-v3-v20240930_turbo_632MB")},
                    {QStringLiteral("installed"), true},
                    {QStringLiteral("ready"), true}}};
    const QJsonObject grant{{QStringLiteral("modelIds"),
                             QJsonArray{QStringLiteral("parakeet-tdt-0.6b-v3-coreml"),
                                        QStringLiteral("openai_whisper-large-v3-v20240930_turbo_632MB")}},
                            {QStringLiteral("modes"), QJsonArray{QStringLiteral("transcribe")}}};
    return {{QStringLiteral("protocolVersion"), 1},
            {QStringLiteral("available"), true},
            {QStringLiteral("compute"), QStringLiteral("test bench")},
            {QStringLiteral("models"), models},
            {QStringLiteral("grant"), grant}};
}

QString FakeQuorinDesk::connectionPath() const
{
    return m_folder + QStringLiteral("/vrell-connection.json");
}

QString FakeQuorinDesk::discoveryPath() const
{
    return m_folder + QStringLiteral("/discovery.json");
}

void FakeQuorinDesk::writeFiles()
{
    const QJsonObject connection{{QStringLiteral("version"), 1},
                                 {QStringLiteral("clientId"), QStringLiteral("vrell-client")},
                                 {QStringLiteral("token"), m_token},
                                 {QStringLiteral("discoveryPath"), discoveryPath()}};
    writePrivateFile(connectionPath(), QJsonDocument(connection).toJson());
    const QJsonObject discovery{{QStringLiteral("version"), 1},
                                {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1").arg(m_server.port())}};
    writePrivateFile(discoveryPath(), QJsonDocument(discovery).toJson());
}

void FakeQuorinDesk::reexport()
{
    {
        // The lock covers only the swap. From then on a request with the old token gets 403, so a
        // client has to read the connection file again.
        std::lock_guard lock(m_mutex);
        m_token = freshToken();
    }
    writeFiles();
}

QString FakeQuorinDesk::token() const
{
    std::lock_guard lock(m_mutex);
    return m_token;
}

bool FakeQuorinDesk::authorised(const LoopbackHttpServer::Request &request) const
{
    // Takes m_mutex itself, and std::mutex is not recursive, so a handler must call this before it
    // locks.
    std::lock_guard lock(m_mutex);
    return request.header("Authorization") == "Bearer " + m_token.toUtf8()
        && request.header("X-Velmora-Quorin-Client") == "vrell-client";
}

void FakeQuorinDesk::holdBegin()
{
    // Affects begin requests that reach the wait from now on; one that has already passed it is
    // answered normally.
    std::lock_guard lock(m_mutex);
    m_holdBegin = true;
}

void FakeQuorinDesk::releaseBegin()
{
    {
        std::lock_guard lock(m_mutex);
        m_holdBegin = false;
    }
    // Wakes all waiting handlers, since more than one begin request may be held. The lock is
    // released first, so that they don't wake only to block on it.
    m_beginReleased.notify_all();
}

void FakeQuorinDesk::routeAll()
{
    using Request = LoopbackHttpServer::Request;
    // Reads capabilities when the request comes, so a change made between two requests shows in
    // the second answer.
    m_server.route("GET", QStringLiteral("/v1/speech/capabilities"),
                   [this](const Request &request) { return authorised(request) ? json(capabilities) : forbidden(); });
    m_server.route("POST", QStringLiteral("/v1/speech/models/setup"), [this](const Request &request) {
        return authorised(request) ? json({{QStringLiteral("installed"), true}}) : forbidden();
    });
    m_server.route("POST", QStringLiteral("/v1/speech/runs"), [this](const Request &request) {
        if (!authorised(request))
            return forbidden();
        const QJsonObject body = bodyOf(request);
        std::unique_lock lock(m_mutex);
        // Recorded before the wait, so a test can see through beginBodies() that the request has
        // arrived while it is still held.
        m_beginBodies.append(body);
        // Waiting gives up m_mutex, which lets releaseBegin(), the accessors and the other
        // handlers go on meanwhile.
        m_beginReleased.wait(lock, [this] { return !m_holdBegin; });
        return json({{QStringLiteral("id"), runID},
                     {QStringLiteral("modelId"), body.value(QStringLiteral("modelId"))},
                     {QStringLiteral("state"), QStringLiteral("ready")}});
    });
    const QString run = QStringLiteral("/v1/speech/runs/") + runID;
    m_server.route("POST", run + QStringLiteral("/audio"), [this](const Request &request) {
        if (!authorised(request))
            return forbidden();
        const QJsonObject body = bodyOf(request);
        // The audio arrives as base64 text holding little-endian 32-bit floats, four bytes a
        // sample.
        const QByteArray pcm = QByteArray::fromBase64(body.value(QStringLiteral("base64PCM")).toString().toLatin1());
        const qint64 sequence = body.value(QStringLiteral("sequence")).toInteger();
        std::lock_guard lock(m_mutex);
        // Whole samples only, in step with the loop below: 10 bytes count as 2 samples and the
        // last 2 bytes are ignored. Chunk and samples are added under one lock, so a reader
        // doesn't see a chunk half recorded.
        m_chunks.append({sequence, pcm.size() / 4});
        for (qsizetype offset = 0; offset + 4 <= pcm.size(); offset += 4) {
            // Read as an integer first to get the byte order right on any machine, then copied bit
            // for bit into the float; a plain conversion would change the value.
            const quint32 bits = qFromLittleEndian<quint32>(pcm.constData() + offset);
            float sample = 0;
            std::memcpy(&sample, &bits, sizeof sample);
            m_samples.push_back(sample);
        }
        // The sequence number is echoed to acknowledge the chunk. Order is not checked here, so a
        // test that cares compares chunks().
        return json({{QStringLiteral("sequence"), sequence}});
    });
    m_server.route("POST", run + QStringLiteral("/finish"), [this](const Request &request) {
        if (!authorised(request))
            return forbidden();
        std::lock_guard lock(m_mutex);
        ++m_finishes;
        // The scripted transcript is returned whatever audio came in, even none.
        return json(transcript.toJson());
    });
    m_server.route("POST", run + QStringLiteral("/cancel"), [this](const Request &request) {
        if (!authorised(request))
            return forbidden();
        std::lock_guard lock(m_mutex);
        // Cancelling is only counted: audio and finish requests that follow are still answered as
        // before.
        ++m_cancels;
        return json({{QStringLiteral("state"), QStringLiteral("cancelled")}});
    });
    m_server.route("GET", run + QStringLiteral("/events"), [this](const Request &request) {
        if (!authorised(request))
            return forbidden();
        std::lock_guard lock(m_mutex);
        // The bytes go out as the test set them, so it must write the event-stream framing itself.
        return LoopbackHttpServer::Reply::unsized(events, "text/event-stream");
    });
}

// Returns a copy made under the lock, a snapshot that later requests don't change.
QList<FakeQuorinDesk::Chunk> FakeQuorinDesk::chunks() const
{
    std::lock_guard lock(m_mutex);
    return m_chunks;
}

std::vector<float> FakeQuorinDesk::receivedSamples() const
{
    std::lock_guard lock(m_mutex);
    return m_samples;
}

int FakeQuorinDesk::cancels() const
{
    std::lock_guard lock(m_mutex);
    return m_cancels;
}

int FakeQuorinDesk::finishes() const
{
    std::lock_guard lock(m_mutex);
    return m_finishes;
}

QList<QJsonObject> FakeQuorinDesk::beginBodies() const
{
    std::lock_guard lock(m_mutex);
    return m_beginBodies;
}

int FakeQuorinDesk::requestsWithPath(const QString &path) const
{
    int count = 0;
    // Only the path is compared, and exactly, so GET and POST requests to the same path are
    // counted together.
    for (const auto &request : m_server.requests())
        count += request.path() == path ? 1 : 0;
    return count;
}

} // namespace vrell::testing
