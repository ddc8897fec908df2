#include "OfflineMeetingSpeakerDiarizer.h"

#include "AsyncEvent.h"
#include "DiarizerError.h"
#include "EngineThreadPolicy.h"
#include "HubClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <csignal>
#include <mutex>
#include <qcoro/qcorofuture.h>

namespace vrell {
namespace {

// What the helper tells on standard output, one line at a time.
class HelperReport {
public:
    explicit HelperReport(MeetingSpeakerDiarizing::ProgressCallback onProgress)
        : m_onProgress(std::move(onProgress))
    {
    }

    void take(const QByteArray &bytes)
    {
        m_pending += bytes;
        qsizetype end = 0;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            parse(m_pending.left(end));
            m_pending.remove(0, end + 1);
        }
    }

    bool isComplete() const { return m_done && !m_malformed && m_pending.isEmpty(); }
    bool isMalformed() const { return m_malformed; }
    std::vector<SpeakerTurn> takeTurns() { return std::move(m_turns); }

private:
    void parse(const QByteArray &line)
    {
        const QList<QByteArray> fields = line.split(' ');
        if (m_done) {
            m_malformed = true;
        } else if (fields.size() == 3 && fields[0] == "progress") {
            bool doneOk = false;
            bool totalOk = false;
            const int done = fields[1].toInt(&doneOk);
            const int total = fields[2].toInt(&totalOk);
            if (!doneOk || !totalOk)
                m_malformed = true;
            else if (m_onProgress)
                m_onProgress(total >= 1 ? double(done) / double(total) : 0.0);
        } else if (fields.size() == 5 && fields[0] == "segment") {
            bool ok[4] = {};
            const double start = fields[1].toDouble(&ok[0]);
            const double end = fields[2].toDouble(&ok[1]);
            const int speaker = fields[3].toInt(&ok[2]);
            // The library's confidence in the segment's speaker label is the
            // turn's quality.
            const float quality = fields[4].toFloat(&ok[3]);
            if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || !std::isfinite(start) || !std::isfinite(end))
                m_malformed = true;
            else
                m_turns.push_back({QString::number(speaker), start, end, quality});
        } else if (line == "done") {
            m_done = true;
        } else {
            m_malformed = true;
        }
    }

    MeetingSpeakerDiarizing::ProgressCallback m_onProgress;
    QByteArray m_pending;
    std::vector<SpeakerTurn> m_turns;
    bool m_done = false;
    bool m_malformed = false;
};

// The helper's own words on standard error are kept for the logs, capped.
constexpr qsizetype maximumErrorBytes = 4096;

// The running helper as a cancellation on any thread may end it: killed at
// once rather than after a turn of the main thread's event loop, and never
// once it has ended, when its process id may already name another process.
class HelperKiller {
public:
    void started(qint64 pid)
    {
        std::lock_guard guard(m_lock);
        m_pid = pid;
        if (m_killRequested)
            ::kill(pid_t(m_pid), SIGKILL);
    }
    void ended()
    {
        std::lock_guard guard(m_lock);
        m_pid = 0;
    }
    void kill()
    {
        std::lock_guard guard(m_lock);
        m_killRequested = true;
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGKILL);
    }

private:
    std::mutex m_lock;
    qint64 m_pid = 0;
    bool m_killRequested = false;
};

} // namespace

QString OfflineMeetingSpeakerDiarizer::installedHelper()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath()
                           + QStringLiteral("/../libexec/velmora-vrell/vrell-diarizer"));
}

QCoro::Task<std::shared_ptr<MeetingSpeakerDiarizing>> OfflineMeetingSpeakerDiarizer::load(bool allowDownloads,
                                                                                          ProgressCallback onProgress,
                                                                                          CancellationToken token)
{
    const QString helper = installedHelper();
    if (!QFileInfo(helper).isExecutable())
        throw DiarizerError(QStringLiteral("The diarizer helper is not installed."));
    HubClient hub;
    const DiarizationModelFiles files = co_await DiarizationModels::standard().ensure(hub, allowDownloads,
                                                                                      std::move(onProgress), token);
    co_return std::make_shared<OfflineMeetingSpeakerDiarizer>(helper, files);
}

OfflineMeetingSpeakerDiarizer::OfflineMeetingSpeakerDiarizer(QString helper, DiarizationModelFiles models)
    : m_helper(std::move(helper))
    , m_models(std::move(models))
{
}

QCoro::Task<std::vector<SpeakerTurn>> OfflineMeetingSpeakerDiarizer::turns(QString audioFile,
                                                                           ProgressCallback onProgress,
                                                                           CancellationToken token)
{
    token.throwIfCancelled();
    // Named, not a temporary of the co_await: GCC 12 may destroy a temporary
    // lambda's captures twice there.
    const DiarizationModelFiles models = m_models;
    QFuture<bool> verification = QtConcurrent::run([models] { return models.matchPins(); });
    if (!co_await verification)
        throw DiarizerError(QStringLiteral("The speaker separation models are missing or do not match their digests."));
    token.throwIfCancelled();

    HelperReport report([token, onProgress](double value) {
        if (!token.isCancelled() && onProgress)
            onProgress(value);
    });
    QByteArray errors;
    AsyncEvent ended;
    AsyncEvent wake;
    QProcess process;
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [&] { report.take(process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        errors += process.readAllStandardError();
        if (errors.size() > maximumErrorBytes)
            errors = errors.right(maximumErrorBytes);
    });
    const auto killer = std::make_shared<HelperKiller>();
    QObject::connect(&process, &QProcess::started, [&] { killer->started(process.processId()); });
    QObject::connect(&process, &QProcess::finished, [ended, wake, killer] {
        killer->ended();
        ended.set();
        wake.set();
    });
    QObject::connect(&process, &QProcess::errorOccurred, [ended, wake, killer](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            killer->ended();
            ended.set();
            wake.set();
        }
    });
    const auto registration = token.onCancel([wake, killer] {
        killer->kill();
        wake.set();
    });
    process.start(
        m_helper,
        {m_models.segmentation, m_models.embedding, audioFile, QString::number(EngineThreadPolicy::diarizerThreads())},
        QIODevice::ReadOnly);
    co_await wake.future();
    if (!ended.isSet()) {
        process.kill();
        co_await ended.future();
    }
    report.take(process.readAllStandardOutput());

    token.throwIfCancelled();
    if (process.error() == QProcess::FailedToStart)
        throw DiarizerError(QStringLiteral("The diarizer helper could not be started: %1").arg(process.errorString()));
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !report.isComplete())
        throw DiarizerError(QStringLiteral("The diarizer helper failed: %1").arg(QString::fromUtf8(errors).trimmed()));
    co_return report.takeTurns();
}

} // namespace vrell
