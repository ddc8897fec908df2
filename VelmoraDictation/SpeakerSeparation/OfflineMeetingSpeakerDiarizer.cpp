#include "OfflineMeetingSpeakerDiarizer.h"

#include "AsyncEvent.h"
#include "DiarizerError.h"
#include "DiarizerHelperReport.h"
#include "EngineThreadPolicy.h"
#include "HubClient.h"
#include "PoolTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <limits>
#include <mutex>
#include <qcoro/qcorofuture.h>
#include <sndfile.h>

namespace vrell {
namespace {

// The helper reports progress once per window of the segmentation model (one
// a second for the standard model, five for the tests' tiny one) and writes
// one line per turn, which the library makes no shorter than 0.3 s. A floor
// for short recordings plus twenty lines per recorded second leaves ample
// margin, and keeps what one run holds to a few tens of megabytes even for a
// day-long recording.
constexpr qint64 lineAllowanceFloor = 10000;
constexpr qint64 linesPerRecordedSecond = 20;

// The recording's length in seconds; 0 when it cannot be read, which the
// helper then reports itself.
double recordedSeconds(const QString &path)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return 0;
    sf_close(file);
    return info.samplerate > 0 && info.frames > 0 ? double(info.frames) / double(info.samplerate) : 0;
}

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
                                                                                          CancellationToken token,
                                                                                          QString helper)
{
    if (!QFileInfo(helper).isExecutable())
        throw DiarizerError(QStringLiteral("The diarizer helper is not installed."));
    HubClient hub;
    const DiarizationModels models = DiarizationModels::standard();
    QCoro::Task<DiarizationModelFiles> ensuring = models.ensure(hub, allowDownloads, std::move(onProgress), token);
    const DiarizationModelFiles files = co_await ensuring;
    co_return std::make_shared<OfflineMeetingSpeakerDiarizer>(helper, files);
}

// The helper diarizes a recording in well under a tenth of its length on a
// laptop. Five minutes cover starting it and loading the models on a busy
// machine; one second per recorded second on top leaves the rest of the
// machine's load ten times the room before a hung helper is given up.
OfflineMeetingSpeakerDiarizer::Timeout OfflineMeetingSpeakerDiarizer::Timeout::standard()
{
    return {std::chrono::minutes(5), 1.0};
}

std::chrono::milliseconds OfflineMeetingSpeakerDiarizer::Timeout::forRecording(double recordedSeconds) const
{
    // A timer counts at most this many milliseconds.
    constexpr double longest = std::numeric_limits<int>::max();
    const double milliseconds = double(floor.count())
        + std::max(0.0, recordedSeconds * secondsPerRecordedSecond) * 1000;
    return std::chrono::milliseconds(qint64(std::min(milliseconds, longest)));
}

OfflineMeetingSpeakerDiarizer::OfflineMeetingSpeakerDiarizer(QString helper, DiarizationModelFiles models,
                                                             Timeout timeout)
    : m_helper(std::move(helper))
    , m_models(std::move(models))
    , m_timeout(timeout)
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
    struct Checked {
        bool modelsMatch;
        double recordedSeconds;
    };
    QFuture<Checked> checking = runOnPool([models, audioFile] {
        return Checked{models.matchDigests(), recordedSeconds(audioFile)};
    });
    const Checked checked = co_await checking;
    if (!checked.modelsMatch)
        throw DiarizerError(QStringLiteral("The speaker separation models are missing or do not match their digests."));
    token.throwIfCancelled();

    DiarizerHelperReport report(lineAllowanceFloor + qint64(checked.recordedSeconds) * linesPerRecordedSecond,
                                [token, onProgress](double value) {
                                    if (!token.isCancelled() && onProgress)
                                        onProgress(value);
                                });
    QByteArray errors;
    AsyncEvent ended;
    AsyncEvent wake;
    QProcess process;
    const auto killer = std::make_shared<HelperKiller>();
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&report, &process, wake, killer] {
        report.take(process.readAllStandardOutput());
        if (report.isOverrun()) {
            killer->kill();
            wake.set();
        }
    });
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
        errors += process.readAllStandardError();
        if (errors.size() > maximumErrorBytes)
            errors = errors.right(maximumErrorBytes);
    });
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
    const std::chrono::milliseconds timeout = m_timeout.forRecording(checked.recordedSeconds);
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&timedOut, wake, killer] {
        timedOut = true;
        killer->kill();
        wake.set();
    });
    deadline.start(timeout);
    co_await wake.future();
    deadline.stop();
    if (!ended.isSet()) {
        process.kill();
        co_await ended.future();
    }
    report.take(process.readAllStandardOutput());

    token.throwIfCancelled();
    if (process.error() == QProcess::FailedToStart)
        throw DiarizerError(QStringLiteral("The diarizer helper could not be started: %1").arg(process.errorString()));
    if (timedOut)
        throw DiarizerError(QStringLiteral("The diarizer helper did not finish within %1 seconds.")
                                .arg(double(timeout.count()) / 1000));
    if (report.isOverrun())
        throw DiarizerError(report.overrunReason());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !report.isComplete())
        throw DiarizerError(QStringLiteral("The diarizer helper failed: %1").arg(QString::fromUtf8(errors).trimmed()));
    co_return report.takeTurns();
}

} // namespace vrell
