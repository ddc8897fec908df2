/*
 * Exchanges JSON lines with a child process over its standard input and output. `generate` waits
 * for its turn, has `ensureStarted` provide a loaded helper, writes one request line and awaits
 * the answer from `nextLine`. The process's signals only add to `m_buffer` and call `wake`; the
 * waiting coroutine then looks at buffer, process and token again. The turn covers starting,
 * writing and reading, so one request at a time uses the process, the buffer and the wake event.
 */
#include "LanguageModelHelperClient.h"

#include "EngineThreadPolicy.h"
#include "LanguageModelError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <qcoro/qcorofuture.h>

namespace vrell {

namespace {

// Lines longer than this are not replies of ours.
constexpr qsizetype maximumLineBytes = 16 * 1024 * 1024;

} // namespace

LanguageModelHelperClient::LanguageModelHelperClient(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

LanguageModelHelperClient::~LanguageModelHelperClient()
{
    stopHelper();
}

bool LanguageModelHelperClient::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

void LanguageModelHelperClient::wake()
{
    // Empty until `nextLine` has waited for the first time; a signal before that has nobody to
    // wake.
    if (m_wake)
        m_wake->set();
}

void LanguageModelHelperClient::stopHelper()
{
    if (!m_process)
        return;
    // Disconnected before the kill, or the `finished` handler would run inside `waitForFinished`
    // and put the dying helper's output into the buffer.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Blocks this thread until the process is gone, for five seconds at most.
        m_process->waitForFinished(5000);
    }
    m_process.reset();
    // Half a line left by this helper would otherwise become the start of the next helper's first
    // line.
    m_buffer.clear();
}

// Returns with the turn held, which the caller must give back with `finishTurn`; when it throws,
// the caller holds no turn.
QCoro::Task<void> LanguageModelHelperClient::waitForTurn(CancellationToken token)
{
    token.throwIfCancelled();
    if (!m_busy) {
        m_busy = true;
        co_return;
    }
    auto turn = std::make_shared<AsyncEvent>();
    m_waiting.push_back(turn);
    // Cancelling sets the same event as a handover, so the queue tells them apart afterwards: an
    // entry still queued was cancelled, a missing one was given the turn. With A running and B and
    // C waiting, cancelling B removes it and A's end wakes C; if B was already handed the turn, B
    // passes it to C.
    const auto registration = token.onCancel([turn] { turn->set(); });
    co_await turn->future();
    // A turn handed over but cancelled passes on; otherwise leave the queue.
    const auto queued = std::find(m_waiting.begin(), m_waiting.end(), turn);
    if (queued != m_waiting.end())
        m_waiting.erase(queued);
    else if (token.isCancelled())
        finishTurn();
    token.throwIfCancelled();
}

void LanguageModelHelperClient::finishTurn()
{
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    // `m_busy` stays true during a handover, so a request that comes before the woken one resumes
    // has to queue behind it.
    const auto next = m_waiting.front();
    m_waiting.pop_front();
    next->set();
}

QCoro::Task<std::optional<QByteArray>> LanguageModelHelperClient::nextLine(std::chrono::milliseconds timeout,
                                                                           CancellationToken token)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    connect(&deadline, &QTimer::timeout, this, [this, &timedOut] {
        timedOut = true;
        wake();
    });
    // Started once for the whole wait: output without a line end does not extend the time.
    deadline.start(timeout);
    for (;;) {
        if (token.isCancelled()) {
            stopHelper();
            throw CancelledError();
        }
        // Looked at before the process state, so that a reply written just before the helper ended
        // is still delivered. From "ab\ncd" this returns "ab" and keeps "cd" for the next call.
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            co_return line;
        }
        // Reached only without a line end in the buffer, which keeps an endless line from filling
        // the memory.
        if (m_buffer.size() > maximumLineBytes) {
            stopHelper();
            throw LanguageModelError(LanguageModelError::Kind::invalidReply,
                                     QStringLiteral("the helper wrote an over-long line"));
        }
        if (!isRunning())
            co_return std::nullopt;
        if (timedOut) {
            stopHelper();
            throw LanguageModelError(LanguageModelError::Kind::failed,
                                     QStringLiteral("the helper did not answer in time"));
        }
        // Set up after the checks with no suspension in between, so the signal handlers on this
        // thread cannot run unnoticed between looking and waiting.
        m_wake.emplace();
        const AsyncEvent event = *m_wake;
        const auto registration = token.onCancel([event] { event.set(); });
        co_await event.future();
    }
}

QCoro::Task<void> LanguageModelHelperClient::ensureStarted(CancellationToken token)
{
    if (isRunning())
        co_return;
    // Clears away a helper that has ended, along with any output it left unread.
    stopHelper();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // The helper's diagnostics are not ours to show.
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this, [this] {
        m_buffer += m_process->readAllStandardOutput();
        wake();
    });
    // Takes what is still in the pipe when the process ends, since the last line may come together
    // with the exit.
    connect(m_process.get(), &QProcess::finished, this, [this] {
        m_buffer += m_process->readAllStandardOutput();
        wake();
    });
    connect(m_process.get(), &QProcess::errorOccurred, this, [this] { wake(); });
    // The application's own engines run without spinning; the helper's
    // replies need a short spin.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GOMP_SPINCOUNT"),
                       QString::fromStdString(EngineThreadPolicy::languageModelSpinCount()));
    m_process->setProcessEnvironment(environment);
    m_process->start(m_options.helperPath,
                     {QStringLiteral("--model"), m_options.modelPath, QStringLiteral("--threads"),
                      QString::number(m_options.threads), QStringLiteral("--context"),
                      QString::number(m_options.contextTokens), QStringLiteral("--idle-seconds"),
                      QString::number(m_options.idleSeconds)});
    // Blocks this thread for up to ten seconds, until the system has started the executable;
    // loading the model is awaited below without blocking.
    if (!m_process->waitForStarted(10000)) {
        // Read before `stopHelper` destroys the process that holds it.
        const QString reason = m_process->errorString();
        stopHelper();
        throw LanguageModelError(LanguageModelError::Kind::helperUnavailable,
                                 QStringLiteral("the helper could not be started: %1").arg(reason));
    }
    auto reading = nextLine(m_options.loadTimeout, token);
    const std::optional<QByteArray> line = co_await std::move(reading);
    if (!line) {
        stopHelper();
        throw LanguageModelError(LanguageModelError::Kind::modelUnreadable,
                                 QStringLiteral("the helper ended while loading the model"));
    }
    // A helper that reports a failed load, or starts with anything but a ready line, is stopped,
    // so that the next request begins with a new one.
    try {
        LanguageModelHelperLines::readReady(*line);
    } catch (const LanguageModelError &) {
        stopHelper();
        throw;
    }
}

// Builds one line of compact JSON, leaving out thread counts of 0 and a `spin` of true so that the
// helper's own settings apply.
QByteArray LanguageModelHelperClient::requestLine(const LanguageModelCall &call, qint64 id)
{
    QJsonObject request{{QStringLiteral("id"), id},
                        {QStringLiteral("instructions"), call.instructions},
                        {QStringLiteral("prompt"), call.prompt},
                        {QStringLiteral("maximumResponseTokens"), call.maximumResponseTokens}};
    if (call.threads != 0)
        request.insert(QStringLiteral("threads"), call.threads);
    if (call.replyThreads != 0)
        request.insert(QStringLiteral("replyThreads"), call.replyThreads);
    if (!call.spin)
        request.insert(QStringLiteral("spin"), false);
    QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact);
    if (!call.schema.isEmpty()) {
        // Spliced in as text: a JSON object here would reorder its properties.
        line.chop(1);
        // With the schema {"type":"object"}, {"id":7} becomes {"id":7,"schema":{"type":"object"}}.
        // The schema must hold no raw line break, as that would end the request early.
        line += ",\"schema\":" + call.schema + '}';
    }
    return line + '\n';
}

bool LanguageModelHelperClient::endedIdle() const
{
    return m_process && m_process->state() == QProcess::NotRunning && m_process->exitStatus() == QProcess::NormalExit
        && m_process->exitCode() == 0;
}

QCoro::Task<LanguageModelReply> LanguageModelHelperClient::generate(LanguageModelCall call, CancellationToken token)
{
    auto turn = waitForTurn(token);
    co_await std::move(turn);
    // Gives the turn back on every way out, exceptions included. It is made only after
    // `waitForTurn` has succeeded, because a wait that threw has no turn to return.
    struct TurnGuard {
        LanguageModelHelperClient *client;
        ~TurnGuard() { client->finishTurn(); }
    } guard{this};

    const qint64 id = m_nextRequest++;
    const QByteArray line = requestLine(call, id);
    std::optional<QByteArray> replyLine;
    // The helper reads a request only to answer it, and ends with success
    // only when idle: one that ended so without answering never read the
    // request, which a fresh helper then gets once.
    for (bool retried = false; !replyLine; retried = true) {
        auto starting = ensureStarted(token);
        co_await std::move(starting);
        if (isRunning())
            m_process->write(line);
        auto reading = nextLine(m_options.replyTimeout, token);
        replyLine = co_await std::move(reading);
        if (replyLine)
            break;
        // Asked before `stopHelper`, which discards the process and its exit status.
        const bool neverRead = endedIdle();
        stopHelper();
        // A crash or a non-zero exit fails at once, and so does a second clean exit, so the loop
        // runs twice at most.
        if (!neverRead || retried)
            throw LanguageModelError(LanguageModelError::Kind::failed,
                                     QStringLiteral("the helper ended while generating"));
    }
    try {
        co_return LanguageModelHelperLines::readReply(*replyLine, id);
    } catch (const LanguageModelError &error) {
        // The helper's own refusal leaves it fit for the next request.
        if (error.kind() == LanguageModelError::Kind::invalidReply)
            stopHelper();
        throw;
    }
}

} // namespace vrell
