/*
 * Takes one meeting from model preparation through consent, recording and stop to a completed
 * record, with real audio capture and recognition. The microphone's speech comes from the private
 * daemon, and a tone played to the default output supplies the other track. Because the recogniser
 * has random weights, the checks rest on the record's state, its duration and the length of both
 * track files, not on recognised words. The summary step is observed through the availability
 * callback, which logs each answer it gives.
 */
#include "LanguageModel/HelperLanguageModel.h"
#include "LanguageModel/LanguageModelCache.h"
#include "LanguageModel/LanguageModelHelperClient.h"
#include "LanguageModel/LocalMeetingSummaryModel.h"
#include "MeetingNotes/MeetingNotesCoordinator.h"
#include "PulseAudioDaemon.h"
#include "RealEngineCollaborators.h"
#include "RunBlocking.h"
#include "SpokenAudio.h"
#include "Support/SettingsStore.h"
#include "TinyMeetingModelsTest.h"
#include "WaitForEvent.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <sndfile.h>

namespace vrell {
namespace {

// Random weights whose decodings of speech clear the pipeline's confidence floor.
constexpr unsigned recogniserSeed = 2;

// A 16-bit mono WAV file of a 660 Hz tone.
QString writeTone(const QString &directory, double seconds)
{
    const int rate = 16000;
    // Fractions of a frame are cut off. Three seconds give 48000 frames, or 96000 bytes of data.
    const auto frames = qint32(seconds * rate);
    QByteArray data;
    for (qint32 frame = 0; frame < frames; ++frame) {
        // The peak of 12000 stays well inside the 16-bit limit of 32767, so the tone cannot clip.
        const auto sample = qint16(std::lround(12000 * std::sin(2 * M_PI * 660 * frame / rate)));
        // WAV samples are little-endian whatever the byte order of the machine.
        const qint16 little = qToLittleEndian(sample);
        data.append(reinterpret_cast<const char *>(&little), 2);
    }
    QByteArray header("RIFF");
    const auto put32 = [&header](quint32 value) {
        const quint32 little = qToLittleEndian(value);
        header.append(reinterpret_cast<const char *>(&little), 4);
    };
    const auto put16 = [&header](quint16 value) {
        const quint16 little = qToLittleEndian(value);
        header.append(reinterpret_cast<const char *>(&little), 2);
    };
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes minus 8 is 36, so three
    // seconds of tone give 96036.
    put32(quint32(36 + data.size()));
    header.append("WAVEfmt ");
    // The format chunk is 16 bytes long: PCM, one channel, 16000 frames a second, 32000 bytes a
    // second, 2 bytes a frame, 16 bits a sample.
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    header.append("data");
    put32(quint32(data.size()));
    const QString path = QDir(directory).filePath(QStringLiteral("tone.wav"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(header + data);
    return path;
}

// Frames of a track file as libsndfile reads it; -1 when it cannot be opened.
sf_count_t framesIn(const QString &path)
{
    // Must be zeroed, as libsndfile expects an empty format when it opens a file for reading.
    SF_INFO info{};
    SNDFILE *file = sf_open(path.toUtf8().constData(), SFM_READ, &info);
    if (!file)
        return -1;
    // The read counts frames but writes interleaved samples, so the buffer needs room for every
    // channel.
    std::vector<float> samples(std::size_t(info.frames * info.channels));
    // Returns the frames really decoded instead of the header's count, so a header promising more
    // audio than the file holds does not pass.
    const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return read;
}

// The coordinator over the real meeting engine on the tiny recogniser, with
// the desktop's microphone and output on a private PulseAudio daemon whose
// microphone speaks and whose default output plays a tone.
class MeetingCoordinatorEngineTest : public testing::TinyMeetingModelsTest {
protected:
    void SetUp() override
    {
        TinyMeetingModelsTest::SetUp();
        placeRecogniser(recogniserSeed);
    }
};

TEST_F(MeetingCoordinatorEngineTest, RecordsBothTracksFromTheSoundServerAndCompletesTheRecord)
{
    const std::vector<float> speech = testing::spokenSamples(
        temporaryPath(QString()), QStringLiteral("Let us review the budget for the next quarter together."));
    ASSERT_FALSE(speech.empty()) << "espeak-ng and sox are needed";
    testing::PulseAudioDaemon daemon(speech);
    ASSERT_TRUE(daemon.isRunning());
    // paplay is started below without naming a device, so the default sink decides where the tone
    // goes.
    ASSERT_TRUE(daemon.pactl({"set-default-sink", "nul"}));
    ASSERT_TRUE(daemon.pactl({"set-default-source", "mic"}));

    QSettings defaults(temporaryPath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    SettingsStore settings(defaults, {});
    // The track files are measured after the meeting ends, so they have to be kept.
    settings.setMeetingKeepRecordings(true);
    const SystemClock clock;
    const LanguageModelCache cache = LanguageModelCache::standard();
    LanguageModelHelperClient client(HelperLanguageModel::standardOptions(cache));
    HelperLanguageModel languageModel(cache, client);
    const LocalMeetingSummaryModel summaryModel(languageModel);
    // Declared before the coordinator, whose callback refers to it, so it is destroyed after the
    // coordinator.
    std::vector<MeetingSummaryAvailability> summaryStates;

    MeetingNotesCoordinator coordinator(testing::realEngineCollaborators(settings, stateDirectory(), clock, [&] {
        summaryStates.push_back(summaryModel.availability());
        return summaryStates.back();
    }));

    runBlocking(coordinator.prepareModels());
    ASSERT_TRUE(coordinator.modelReady()) << coordinator.statusMessage().value_or(QString()).toStdString();
    coordinator.requestManualStart(false);
    coordinator.acceptConsent();
    ASSERT_TRUE(
        vrell::testing::waitWithin([&] { return coordinator.phase() == MeetingCoordinatorPhase::recording; }, 20'000))
        << coordinator.statusMessage().value_or(QString()).toStdString();
    // Taken while the meeting is active; the record and its tracks are looked up by it after the
    // coordinator is idle again.
    const QUuid id = *coordinator.activeMeetingID();

    QProcess player;
    player.start(QStringLiteral("paplay"), {writeTone(temporaryPath(QString()), 3.0)});
    ASSERT_TRUE(player.waitForStarted(testing::scaledMilliseconds(5000)));
    // Three seconds of the meeting, however long a busy machine makes them.
    ASSERT_TRUE(testing::waitForEvent([&] { return coordinator.elapsed() >= 3.0; }));
    coordinator.stop();
    // The record is read only after the return to idle, when the work that follows stop() is done.
    ASSERT_TRUE(testing::waitForEvent([&] { return coordinator.phase() == MeetingCoordinatorPhase::idle; }));
    player.waitForFinished(testing::scaledMilliseconds(5000));

    const MeetingRecord record = *coordinator.store().record(id);
    EXPECT_EQ(record.status, MeetingStatus::completed) << record.failureMessage.value_or(QString()).toStdString();
    ASSERT_TRUE(record.endedAt);
    // Half a second of slack below the three seconds waited for.
    EXPECT_GE(*record.endedAt - record.startedAt, 2.5);
    EXPECT_TRUE(record.recordingKept);
    const sf_count_t you = framesIn(coordinator.store().audioPath(id, MeetingTrack::you));
    const sf_count_t others = framesIn(coordinator.store().audioPath(id, MeetingTrack::others));
    // 32000 frames are two seconds at 16000 a second. A track that cannot be opened counts as -1
    // and fails here too.
    EXPECT_GT(you, 16000 * 2);
    EXPECT_GT(others, 16000 * 2);

    // No model is installed here: the summary step asked and ran nothing.
    if (!record.segments.isEmpty()) {
        // Random weights may yield no segments, so the single availability question is expected
        // only when there was text to summarise.
        ASSERT_EQ(summaryStates.size(), 1u);
        EXPECT_FALSE(summaryStates[0].isAvailable());
    }
    EXPECT_FALSE(record.notes);
    // Awaited while the settings, the model client and the daemon still exist.
    runBlocking(coordinator.shutdown());
}

} // namespace
} // namespace vrell
