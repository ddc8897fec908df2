#include "LoopbackModelHub.h"
#include "ModelRepositories.h"
#include "RunBlocking.h"
#include "SpeakerSeparation/DiarizerError.h"
#include "SpeakerSeparation/OfflineMeetingSpeakerDiarizer.h"
#include "SpeakerSeparation/SpeakerSeparator.h"
#include "SpokenAudio.h"
#include "StateDirectoryTest.h"
#include "ThreadSanitizer.h"
#include "WaitForEvent.h"
#include "WaitScale.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <sndfile.h>
#include <utility>
#include <vector>

using namespace vrell;

namespace {

constexpr double sampleRate = 16000;

QString sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// Writes mono float samples as a 16 kHz CAF file, as the meeting's audio writer does.
bool writeRecording(const QString &path, const std::vector<float> &samples)
{
    SF_INFO info{};
    info.samplerate = int(sampleRate);
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t written = sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
    return sf_close(file) == 0 && written == sf_count_t(samples.size());
}

void append(std::vector<float> &to, const std::vector<float> &samples)
{
    to.insert(to.end(), samples.begin(), samples.end());
}

MeetingSegment othersSegment(double start, double end)
{
    MeetingSegment segment;
    segment.id = QUuid::createUuid();
    segment.track = MeetingTrack::others;
    segment.speakerID = QStringLiteral("others");
    segment.start = start;
    segment.end = end;
    segment.text = QStringLiteral("words");
    return segment;
}

// The plain labels only: enough to see which fallback the separator chose.
SpeakerSeparator::Labelling trackLabels(const std::vector<MeetingSegment> &segments, const std::vector<SpeakerTurn> &)
{
    return {segments,
            {{QStringLiteral("you"), QStringLiteral("You")}, {QStringLiteral("others"), QStringLiteral("Others")}}};
}

// A separator on `diarizer` that fails over `path` gives the plain labels
// with the note that separation could not finish.
void expectFallbackWith(std::shared_ptr<MeetingSpeakerDiarizing> diarizer, const QString &path)
{
    const auto separator = SpeakerSeparator::make(
        [diarizer](bool, SpeakerSeparator::ProgressCallback,
                   CancellationToken) -> QCoro::Task<std::shared_ptr<MeetingSpeakerDiarizing>> { co_return diarizer; },
        trackLabels);
    runBlocking(separator->prepare(true, [](double) {}));
    const std::vector<MeetingSegment> segments{othersSegment(0.2, 2.0)};
    const auto result = runBlocking(
        separator->separate(segments, QUrl::fromLocalFile(path), QUuid::createUuid(), [](double) {}));
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.message,
              QStringLiteral("Speaker separation could not finish. The transcript remains "
                             "available with Others labels."));
    EXPECT_EQ(result.segments, segments);
}

// This process's child processes, by process id, each with its name.
std::vector<std::pair<qint64, QString>> childProcesses()
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    std::vector<std::pair<qint64, QString>> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(status.readAll());
        if (text.contains(QStringLiteral("\nPPid:\t") + self + QLatin1Char('\n'))
            && text.startsWith(QStringLiteral("Name:\t")))
            children.emplace_back(entry.toLongLong(), text.section(QLatin1Char('\n'), 0, 0).mid(6));
    }
    return children;
}

// The process id of this process's running diarizer helper, or 0.
qint64 runningHelper()
{
    for (const auto &[pid, name] : childProcesses()) {
        if (name == QStringLiteral("vrell-diarizer"))
            return pid;
    }
    return 0;
}

// This process's resident memory in kilobytes: now, or at its peak since
// the last resetPeakMemory().
qint64 memoryKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    ASSERT_TRUE(clear.open(QIODevice::WriteOnly));
    clear.write("5");
}

// Running, as opposed to gone or ended and waiting to be reaped.
bool isAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype afterName = text.lastIndexOf(')');
    return afterName >= 0 && afterName + 2 < text.size() && text[afterName + 2] != 'Z' && text[afterName + 2] != 'X';
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A recording of two voices and the times, in seconds, where the speaker changes.
struct TwoVoices {
    std::vector<float> samples;
    std::vector<double> changes;
};

// Two speakers, the first coming back last, changing within a second of
// where the voices change.
void expectTurnsOf(const TwoVoices &voices, const std::vector<SpeakerTurn> &turns)
{
    ASSERT_GE(turns.size(), 3u);
    std::set<QString> speakers;
    for (const SpeakerTurn &turn : turns) {
        speakers.insert(turn.speakerID);
        EXPECT_LT(turn.start, turn.end);
        EXPECT_GE(turn.quality, 0.0f);
        EXPECT_LE(turn.quality, 1.0f);
    }
    EXPECT_EQ(speakers.size(), 2u);
    // Where the speaker changes between consecutive turns, in order.
    std::vector<double> changes;
    for (size_t index = 1; index < turns.size(); ++index) {
        if (turns[index].speakerID != turns[index - 1].speakerID)
            changes.push_back(turns[index].start);
    }
    ASSERT_EQ(changes.size(), voices.changes.size());
    for (size_t index = 0; index < changes.size(); ++index)
        EXPECT_NEAR(changes[index], voices.changes[index], 1.0);
    EXPECT_EQ(turns.front().speakerID, turns.back().speakerID);
}

// The real helper on tiny models that the generator writes for each test,
// with a state directory of its own for models fetched from a hub.
class DiarizerHelperTest : public vrell::testing::StateDirectoryTest {
protected:
    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        ASSERT_TRUE(folder.isValid());
    }

    DiarizationModelFiles makeModels(const QStringList &options = {})
    {
        const QString segmentation = folder.filePath("segmentation.onnx");
        const QString embedding = folder.filePath("embedding.onnx");
        const int exitCode = QProcess::execute(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(VRELL_TINY_DIARIZER_MODELS_SCRIPT), segmentation, embedding} + options);
        EXPECT_EQ(exitCode, 0) << "the model generator needs python3-onnx";
        return {segmentation, sha256Of(segmentation), embedding, sha256Of(embedding)};
    }

    std::vector<float> voiceA(const QString &text)
    {
        return vrell::testing::spokenSamples(
            folder.path(), text,
            {QStringLiteral("-v"), QStringLiteral("en-us+m1"), QStringLiteral("-p"), QStringLiteral("0")});
    }

    std::vector<float> voiceB(const QString &text)
    {
        return vrell::testing::spokenSamples(
            folder.path(), text,
            {QStringLiteral("-v"), QStringLiteral("en-us+f4"), QStringLiteral("-p"), QStringLiteral("99")});
    }

    // One voice, another, then the first again.
    TwoVoices twoVoices()
    {
        const auto first = voiceA(QStringLiteral("Good morning everyone, thank you for joining the call today. "
                                                 "We will look at the budget first."));
        const auto second = voiceB(QStringLiteral("Thanks. I have looked at the numbers and I think we are about "
                                                  "ten percent over."));
        EXPECT_FALSE(first.empty());
        EXPECT_FALSE(second.empty());
        TwoVoices voices;
        append(voices.samples, first);
        append(voices.samples, second);
        append(voices.samples, first);
        voices.changes = {double(first.size()) / sampleRate, double(first.size() + second.size()) / sampleRate};
        return voices;
    }

    QString recording(const std::vector<float> &samples)
    {
        const QString path = folder.filePath("others.caf");
        EXPECT_TRUE(writeRecording(path, samples));
        return path;
    }

    std::vector<SpeakerTurn> diarize(const DiarizationModelFiles &models, const QString &path,
                                     std::vector<double> *progress = nullptr)
    {
        OfflineMeetingSpeakerDiarizer diarizer(QStringLiteral(VRELL_DIARIZER_HELPER), models);
        return runBlocking(diarizer.turns(path,
                                          [progress](double value) {
                                              if (progress)
                                                  progress->push_back(value);
                                          },
                                          {}));
    }

    QTemporaryDir folder;
};

TEST_F(DiarizerHelperTest, TwoVoicesGiveTwoSpeakersWithTurnsNearTheChanges)
{
    const auto models = makeModels();
    const TwoVoices voices = twoVoices();

    std::vector<double> progress;
    const auto turns = diarize(models, recording(voices.samples), &progress);

    expectTurnsOf(voices, turns);
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

// Real speaker separation models, where someone has them: sherpa-onnx's
// pyannote segmentation and a speaker-embedding model, named by
// VRELL_DIARIZATION_SEGMENTATION_MODEL and VRELL_DIARIZATION_EMBEDDING_MODEL.
class DiarizerRealModelsTest : public DiarizerHelperTest { };

TEST_F(DiarizerRealModelsTest, SeparateTwoVoicesAtTheirChanges)
{
    const QString segmentation = qEnvironmentVariable("VRELL_DIARIZATION_SEGMENTATION_MODEL");
    const QString embedding = qEnvironmentVariable("VRELL_DIARIZATION_EMBEDDING_MODEL");
    if (segmentation.isEmpty() || embedding.isEmpty())
        GTEST_SKIP() << "set VRELL_DIARIZATION_SEGMENTATION_MODEL and VRELL_DIARIZATION_EMBEDDING_MODEL to model files";
    const DiarizationModelFiles models{segmentation, sha256Of(segmentation), embedding, sha256Of(embedding)};
    const TwoVoices voices = twoVoices();
    expectTurnsOf(voices, diarize(models, recording(voices.samples)));
}

// The first preparation with separation on, as a new user's: both models
// come from the hub (this build pins no digest), then the prepared diarizer
// runs on the helper.
TEST_F(DiarizerHelperTest, AFirstPreparationFetchesTheModelsThroughTheHubAndTheDiarizerSeparatesTwoVoices)
{
    // The models are generated by a program started beside running threads,
    // which ThreadSanitizer cannot follow: afterwards it misses the main
    // thread's locking of the hub's routes.
    if (ThreadSanitizer::isActive)
        GTEST_SKIP() << "ThreadSanitizer cannot follow a program started beside running threads";
    const DiarizationModelFiles generated = makeModels();
    vrell::testing::LoopbackModelHub hub;
    hub.serve(QString::fromLatin1(ModelRepositories::diarizationSegmentationRepository),
              QString::fromLatin1(ModelRepositories::diarizationSegmentationFile), contentsOf(generated.segmentation));
    hub.serve(QString::fromLatin1(ModelRepositories::diarizationEmbeddingRepository),
              QString::fromLatin1(ModelRepositories::diarizationEmbeddingFile), contentsOf(generated.embedding));
    hub.useAsEndpoint();

    std::vector<double> progress;
    const std::shared_ptr<MeetingSpeakerDiarizing> diarizer = runBlocking(OfflineMeetingSpeakerDiarizer::load(
        true, [&progress](double value) { progress.push_back(value); }, {}, QStringLiteral(VRELL_DIARIZER_HELPER)));
    ASSERT_TRUE(diarizer);
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    const TwoVoices voices = twoVoices();
    expectTurnsOf(voices, runBlocking(diarizer->turns(recording(voices.samples), {}, {})));
}

TEST_F(DiarizerHelperTest, SilenceGivesNoTurns)
{
    const auto models = makeModels();
    EXPECT_TRUE(diarize(models, recording(std::vector<float>(5 * 16000, 0.0f))).empty());
    EXPECT_TRUE(diarize(models, recording({})).empty());
}

// The library exits, crashes or aborts on such models; the helper's end is
// an error of the diarizer, and the separator falls back to the plain labels.
TEST_F(DiarizerHelperTest, BrokenModelsFailTheHelperAndTheSeparatorFallsBack)
{
    struct Case {
        const char *name;
        QStringList generatorOptions;
        bool garbageSegmentation;
    };
    const std::vector<Case> cases{
        {"segmentation without its window size",
         {QStringLiteral("--drop-metadata"), QStringLiteral("window_size")},
         false},
        {"embedding without its framework", {QStringLiteral("--drop-metadata"), QStringLiteral("framework")}, false},
        {"garbage segmentation file", {}, true},
    };
    const QString path = recording(voiceA(QStringLiteral("Hello there, this is a short recording.")));
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        DiarizationModelFiles models = makeModels(item.generatorOptions);
        if (item.garbageSegmentation) {
            QFile file(models.segmentation);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(4096, '\x5a'));
            file.close();
            models.segmentationSha256 = sha256Of(models.segmentation);
        }
        EXPECT_THROW(diarize(models, path), DiarizerError);

        expectFallbackWith(
            std::make_shared<OfflineMeetingSpeakerDiarizer>(QStringLiteral(VRELL_DIARIZER_HELPER), models), path);
    }
}

TEST_F(DiarizerHelperTest, ModelsThatDoNotMatchTheirDigestsAreNeverHandedToTheHelper)
{
    DiarizationModelFiles models = makeModels();
    models.embeddingSha256 = QString(64, QLatin1Char('0'));
    OfflineMeetingSpeakerDiarizer diarizer(QStringLiteral("/nonexistent/vrell-diarizer"), models);
    try {
        runBlocking(diarizer.turns(recording({0.0f, 0.1f}), {}, {}));
        FAIL() << "the run succeeded";
    } catch (const DiarizerError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("digests"))) << error.message().toStdString();
    }
}

TEST_F(DiarizerHelperTest, CancelEndsTheHelperPromptly)
{
    const auto models = makeModels();
    const auto speech = voiceA(QStringLiteral("This meeting goes on and on, with a great deal to say about "
                                              "every item on the agenda."));
    ASSERT_FALSE(speech.empty());
    std::vector<float> samples;
    while (samples.size() < size_t(15 * 60 * sampleRate))
        append(samples, speech);
    const QString path = recording(samples);

    OfflineMeetingSpeakerDiarizer diarizer(QStringLiteral(VRELL_DIARIZER_HELPER), models);
    CancellationToken token;
    const auto reports = std::make_shared<std::atomic<int>>(0);
    auto run = diarizer.turns(
        path, [reports](double) { ++*reports; }, token);
    ASSERT_TRUE(vrell::testing::waitForEvent([&] { return *reports > 0; })) << "the helper never reported progress";

    const qint64 helper = runningHelper();
    ASSERT_GT(helper, 0);

    // The helper ends at the cancel, without waiting for this thread's event
    // loop, which does not run here: a helper that needed it would outlive
    // the time given to it (a busy machine is slow, not that slow).
    const qint64 bound = vrell::testing::scaledMilliseconds(60000);
    QElapsedTimer elapsed;
    elapsed.start();
    token.cancel();
    while (isAlive(helper) && elapsed.elapsed() < bound)
        QThread::usleep(500);
    EXPECT_FALSE(isAlive(helper)) << "the helper waited for the event loop";
    EXPECT_THROW(runBlocking(run), CancelledError);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(helper))) << "the helper was not reaped";
    const int reportsAtCancel = *reports;
    QTest::qWait(50);
    EXPECT_EQ(*reports, reportsAtCancel);
}

// A test double for a misbehaving helper: a shell script that ignores its
// arguments and runs `body`.
QString misbehavingHelper(const QTemporaryDir &folder, const QByteArray &body)
{
    const QString path = folder.filePath(QStringLiteral("misbehaving-diarizer"));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body + "\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A helper that hangs or never stops talking is killed, the diarizer fails
// having kept no more than a diarization of the recording could say, and the
// separator falls back to the plain labels.
TEST_F(DiarizerHelperTest, AHungOrChatteringHelperIsKilledAndTheSeparatorFallsBack)
{
    using std::chrono::milliseconds;
    struct Case {
        const char *name;
        QByteArray body;
        // The standard time-out for the chattering helpers: only the caps on
        // what it says can stop them.
        OfflineMeetingSpeakerDiarizer::Timeout timeout;
        const char *reason;
    };
    const std::vector<Case> cases{
        {"never answers", "echo 'progress 0 10'\nexec sleep 100000", {milliseconds(300), 0.5}, "did not finish within"},
        {"endless segment lines", "exec yes 'segment 0.000 1.000 0 0.9000'",
         OfflineMeetingSpeakerDiarizer::Timeout::standard(), "wrote more than"},
        {"one endless line", "exec tr '\\000' s < /dev/zero", OfflineMeetingSpeakerDiarizer::Timeout::standard(),
         "wrote a line longer than"},
    };
    DiarizationModelFiles models{folder.filePath("segmentation.onnx"), {}, folder.filePath("embedding.onnx"), {}};
    for (const QString &path : {models.segmentation, models.embedding}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("model");
    }
    models.segmentationSha256 = sha256Of(models.segmentation);
    models.embeddingSha256 = sha256Of(models.embedding);
    const QString path = recording(std::vector<float>(size_t(sampleRate), 0.0f));

    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        const auto diarizer = std::make_shared<OfflineMeetingSpeakerDiarizer>(misbehavingHelper(folder, item.body),
                                                                              models, item.timeout);
        resetPeakMemory();
        const qint64 residentBefore = memoryKilobytes("VmRSS:");
        try {
            runBlocking(diarizer->turns(path, {}, {}));
            ADD_FAILURE() << "the run succeeded";
        } catch (const DiarizerError &error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(item.reason))) << error.message().toStdString();
        }
        EXPECT_LT(memoryKilobytes("VmHWM:") - residentBefore, 64 * 1024) << "kilobytes kept for the helper's output";
        EXPECT_TRUE(childProcesses().empty()) << "the helper was not killed and reaped";

        expectFallbackWith(diarizer, path);
        EXPECT_TRUE(childProcesses().empty()) << "the helper was not killed and reaped";
    }
}

} // namespace
