/*
 * Checks how timed audio chunks become one sound file per track, first through the placement
 * arithmetic alone and then through real files on disk. A typical writer test appends chunks,
 * waits on the future that finish returns, and reads the tracks back with libsndfile to compare
 * exact samples and lengths. Failures reach a test by three routes: append answers false, the
 * error callback collects a text, and finish or the constructor throws. Two tests fork a child
 * process, because a file-size limit or a kill would otherwise hit the test run itself. The last
 * two replace folders with links and compare a snapshot of an outside folder before and after.
 */
#include "MeetingCapture/MeetingAudioWriter.h"
#include "FolderSnapshot.h"
#include "FolderSwapper.h"
#include "MeetingCapture/MeetingAudioTimeline.h"
#include "StateDirectoryTest.h"
#include "WaitForEvent.h"
#include "WaitScale.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vrell {
namespace {

using Placement = MeetingAudioTimeline::Placement;

// The four expected numbers are silence to insert, samples to drop from the chunk's front, samples
// to write, and the track's length afterwards. With 16000 frames written, a start of 3.0 s is
// sample 48000, so 32000 silent samples come first and 100 new ones end the track at 48100.
TEST(MeetingAudioWriterPlacement, PlacesEachChunkByItsStart)
{
    const struct {
        const char *name;
        std::int64_t frameCount;
        double start;
        std::int64_t count;
        // A chunk that starts early loses its overlapping front, since samples already written
        // stay as they are: starting at 15900 with 400 samples drops 100 and writes 300. When
        // nothing new remains, the length stays at 16000. Half a sample rounds up to 1, which
        // leaves one silent sample in front.
        Placement expected;
    } cases[] = {
        {"first chunk at zero", 0, 0.0, 1600, {0, 0, 1600, 1600}},
        {"contiguous", 1600, 0.1, 1600, {0, 0, 1600, 3200}},
        {"two seconds after the end", 16000, 3.0, 100, {32000, 0, 100, 48100}},
        {"100 samples before the end", 16000, (16000 - 100) / 16000.0, 400, {0, 100, 300, 16300}},
        {"entirely inside written audio", 16000, 0.5, 400, {0, 400, 0, 16000}},
        {"rounded to the nearest sample", 0, 0.5 / 16000, 10, {1, 0, 10, 11}},
    };
    for (const auto &chunk : cases) {
        SCOPED_TRACE(chunk.name);
        EXPECT_EQ(MeetingAudioTimeline{chunk.frameCount}.placement(chunk.start, chunk.count), chunk.expected);
    }
}

TEST(MeetingAudioWriterPlacement, RefusesTimesOutsideTheDay)
{
    // The last value is itself inside the day, but its 16000 samples last one second and would end
    // at 86400.5 s, past the 86400 s limit. So the end of a chunk counts as well as its start.
    for (const double start : {-0.5, std::nan(""), 86'400.5, 86'399.5})
        EXPECT_THROW(MeetingAudioTimeline{}.placement(start, 16000), MeetingCaptureError) << start;
    // EXPECT_THROW discards the exception, so the call is repeated to read its text. The loop
    // above has already established that it throws.
    try {
        MeetingAudioTimeline{}.placement(86'399.5, 16000);
    } catch (const MeetingCaptureError &error) {
        EXPECT_EQ(error.message(), "Meeting audio has an invalid timestamp or exceeds the 24-hour capture limit.");
    }
}

// A track file as libsndfile reads it back.
struct TrackFile {
    bool opened = false;
    SF_INFO info{};
    std::vector<float> samples;
};

// A file that cannot be opened yields opened == false and no samples instead of a test failure.
// That lets callers poll a track which another process is still creating or writing.
TrackFile readTrack(const QString &path)
{
    TrackFile track;
    SNDFILE *file = sf_open(path.toUtf8().constData(), SFM_READ, &track.info);
    if (!file)
        return track;
    track.opened = true;
    track.samples.resize(std::size_t(track.info.frames * track.info.channels));
    // Trims the buffer to what was really read, so a header that promises more frames than can be
    // read does not leave trailing zeros that look like recorded silence. The count is in frames,
    // which equals samples for these mono tracks.
    track.samples.resize(std::size_t(sf_readf_float(file, track.samples.data(), track.info.frames)));
    sf_close(file);
    return track;
}

// Rising values make a shifted or dropped stretch visible, which a constant signal would hide:
// from 0.1, sample 100 is about 0.1001. Tests compare with == because recomputing the same
// expression gives the same float, and the tracks store floats unconverted.
std::vector<float> ramp(std::size_t count, float from)
{
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index)
        samples[index] = from + float(index) / 1e6f;
    return samples;
}

// The leading :: is needed because inside vrell a plain testing:: finds vrell::testing, not
// GoogleTest's namespace.
class MeetingAudioWriterTest : public ::testing::Test {
protected:
    MeetingPCMChunk chunk(MeetingTrack track, double start, std::vector<float> samples) const
    {
        return {context.sessionID, track, std::move(samples), start, 16000};
    }

    // The callback holds a pointer to the fixture, so a writer must not outlive it. Tests keep
    // their writers as locals, which are destroyed first.
    std::unique_ptr<MeetingAudioWriter> makeWriter()
    {
        return std::make_unique<MeetingAudioWriter>(
            folder(), context, [this](const MeetingCaptureError &error) { errors.push_back(error.message()); });
    }

    // Neither level exists yet under the temporary root, so the writer has to make the parent as
    // well as the meeting's own folder.
    QString folder() const { return root.filePath(QStringLiteral("meetings/meeting")); }

    // result() blocks until the writer has finished and rethrows an error stored in the future. An
    // empty string therefore means that finish succeeded.
    static QString finishError(MeetingAudioWriter &writer, std::optional<double> end)
    {
        try {
            writer.finish(end).result();
        } catch (const MeetingCaptureError &error) {
            return error.message();
        }
        return {};
    }

    QTemporaryDir root;
    MeetingCaptureContext context{QUuid::createUuid(), QStringLiteral("account"), 1};
    // Has no lock of its own, so tests look at it after waiting for finish, when the writer has
    // made its reports.
    std::vector<QString> errors;
};

// With no end time each track keeps its own length. On the first, 2.1 s is sample 33600, so
// samples 1600 to 33599 are silence and 1600 more end it at 35200. On the second, the later chunk
// starts at 9500 while 9600 is already written, so 300 of its 400 samples are added, giving 9900.
TEST_F(MeetingAudioWriterTest, WritesBothTracksAsPrivateCafFilesWithGapsFilledBySilence)
{
    auto writer = makeWriter();
    EXPECT_TRUE(writer->append(chunk(MeetingTrack::you, 0.0, ramp(1600, 0.1f))));
    EXPECT_TRUE(writer->append(chunk(MeetingTrack::you, 2.1, ramp(1600, 0.2f))));
    // Overlaps the first chunk's last 100 samples.
    EXPECT_TRUE(writer->append(chunk(MeetingTrack::others, 0.5, ramp(1600, 0.3f))));
    EXPECT_TRUE(writer->append(chunk(MeetingTrack::others, 0.6 - 100 / 16000.0, ramp(400, 0.4f))));
    const auto result = writer->finish(std::nullopt).result();

    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(result.frameCounts.at(MeetingTrack::you), 2.2 * 16000);
    EXPECT_EQ(result.frameCounts.at(MeetingTrack::others), 0.6 * 16000 + 300);
    // The duration follows the longer track, here 35200 samples at 16 kHz.
    EXPECT_DOUBLE_EQ(result.duration, 2.2);
    EXPECT_EQ(result.files.at(MeetingTrack::you), QDir(folder()).filePath("you.caf"));

    const auto you = readTrack(result.files.at(MeetingTrack::you));
    ASSERT_TRUE(you.opened);
    EXPECT_EQ(you.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_CAF);
    EXPECT_EQ(you.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    EXPECT_EQ(you.info.samplerate, 16000);
    EXPECT_EQ(you.info.channels, 1);
    // The size is asserted, not merely expected, because the lines below index the vector and
    // would read past the end of a short one.
    ASSERT_EQ(you.samples.size(), 35200u);
    EXPECT_EQ(you.samples[0], 0.1f);
    EXPECT_EQ(you.samples[1599], ramp(1600, 0.1f)[1599]);
    EXPECT_EQ(you.samples[1600], 0.0f);
    EXPECT_EQ(you.samples[33599], 0.0f);
    EXPECT_EQ(you.samples[33600], 0.2f);

    const auto others = readTrack(result.files.at(MeetingTrack::others));
    ASSERT_EQ(others.samples.size(), 9900u);
    EXPECT_EQ(others.samples[7999], 0.0f);
    EXPECT_EQ(others.samples[8000], 0.3f);
    EXPECT_EQ(others.samples[9599], ramp(1600, 0.3f)[1599]);
    // The first sample kept from the overlapping chunk is its own number 100. A writer that
    // appended the whole chunk would show number 0 here.
    EXPECT_EQ(others.samples[9600], ramp(400, 0.4f)[100]);

    for (const char *name : {"you.caf", "others.caf"}) {
        struct stat status { };
        ASSERT_EQ(::stat(QDir(folder()).filePath(name).toUtf8().constData(), &status), 0);
        // The mask removes the file-type bits, leaving just the permissions: read and write for
        // the owner, nothing for group or others.
        EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
    }
    // The folder and the one made on the way to it are private.
    for (const QString &made : {folder(), root.filePath("meetings")}) {
        struct stat status { };
        ASSERT_EQ(::stat(made.toUtf8().constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << made.toStdString();
    }
}

// The first track holds 128000 samples and gets 32000 of silence. The second gets silence up to
// sample 144000, 8000 samples of sound, then silence from 152000 to 160000. The second finish asks
// for 20 s but gets the first answer, and nothing is added to the files.
TEST_F(MeetingAudioWriterTest, FinishPadsBothTracksToTheEndAndAnswersTheSameAgain)
{
    auto writer = makeWriter();
    for (int second = 0; second < 8; ++second)
        ASSERT_TRUE(writer->append(chunk(MeetingTrack::you, second, std::vector<float>(16000, 0.25f))));
    ASSERT_TRUE(writer->append(chunk(MeetingTrack::others, 9.0, std::vector<float>(8000, 0.5f))));
    const auto result = writer->finish(10.0).result();
    const auto again = writer->finish(20.0).result();

    EXPECT_EQ(result.frameCounts.at(MeetingTrack::you), 160'000);
    EXPECT_EQ(result.frameCounts.at(MeetingTrack::others), 160'000);
    EXPECT_DOUBLE_EQ(result.duration, 10.0);
    EXPECT_EQ(again.frameCounts, result.frameCounts);
    EXPECT_FALSE(writer->append(chunk(MeetingTrack::you, 10.0, std::vector<float>(100, 0.1f))));
    EXPECT_EQ(readTrack(result.files.at(MeetingTrack::you)).samples.size(), 160'000u);
    const auto others = readTrack(result.files.at(MeetingTrack::others));
    ASSERT_EQ(others.samples.size(), 160'000u);
    EXPECT_EQ(others.samples[143'999], 0.0f);
    EXPECT_EQ(others.samples[144'000], 0.5f);
    EXPECT_EQ(others.samples[159'999], 0.0f);
}

// No chunk ever arrives for the second track, yet its file exists and is padded to the end time:
// 1.5 s is 24000 zero samples.
TEST_F(MeetingAudioWriterTest, AMicrophoneOnlyMeetingLeavesOthersAsSilence)
{
    auto writer = makeWriter();
    ASSERT_TRUE(writer->append(chunk(MeetingTrack::you, 0, std::vector<float>(16000, 0.25f))));
    const auto result = writer->finish(1.5).result();
    const auto others = readTrack(result.files.at(MeetingTrack::others));
    ASSERT_EQ(others.samples.size(), 24'000u);
    EXPECT_TRUE(std::ranges::all_of(others.samples, [](float sample) { return sample == 0.0f; }));
}

TEST_F(MeetingAudioWriterTest, AnInvalidEndTimeFailsButClosesBothFiles)
{
    auto writer = makeWriter();
    ASSERT_TRUE(writer->append(chunk(MeetingTrack::you, 0, std::vector<float>(1600, 0.25f))));
    EXPECT_EQ(finishError(*writer, -1.0), "The meeting end time is invalid.");
    // An end of 5.0 s would be acceptable on its own, but the first finish has settled the
    // outcome, so the same failure comes back. The callback is still called just once.
    EXPECT_EQ(finishError(*writer, 5.0), "The meeting end time is invalid.");
    EXPECT_EQ(errors, std::vector<QString>{"The meeting end time is invalid."});
    // The failed end time costs no audio: the 1600 samples taken before it are in a readable file.
    EXPECT_EQ(readTrack(QDir(folder()).filePath("you.caf")).samples.size(), 1600u);
    EXPECT_TRUE(readTrack(QDir(folder()).filePath("others.caf")).opened);
}

// A chunk with a foreign meeting ID is dropped without an error report and without ending intake,
// so the next proper chunk is accepted and is the only one counted. Contrast this with a malformed
// chunk, which ends the recording.
TEST_F(MeetingAudioWriterTest, ChunksOfAnotherMeetingAreRefusedQuietly)
{
    auto writer = makeWriter();
    auto stranger = chunk(MeetingTrack::you, 0, std::vector<float>(100, 0.1f));
    stranger.meetingID = QUuid::createUuid();
    EXPECT_FALSE(writer->append(stranger));
    EXPECT_TRUE(writer->append(chunk(MeetingTrack::you, 0, std::vector<float>(100, 0.1f))));
    EXPECT_EQ(writer->finish(std::nullopt).result().frameCounts.at(MeetingTrack::you), 100);
    EXPECT_TRUE(errors.empty());
}

TEST_F(MeetingAudioWriterTest, AMalformedChunkEndsIntake)
{
    auto nanSamples = std::vector<float>(100, 0.1f);
    // The bad value sits in the middle, so a check of just the first or last sample would miss it.
    nanSamples[50] = std::nanf("");
    // Each row breaks one condition and keeps the others valid. 16001 samples is one more than the
    // full second that other tests append successfully.
    const struct {
        const char *name;
        std::vector<float> samples;
        double start;
        double rate;
    } cases[] = {
        {"no samples", {}, 0, 16000},
        {"16001 samples", std::vector<float>(16001, 0.1f), 0, 16000},
        {"44.1 kHz", std::vector<float>(100, 0.1f), 0, 44100},
        {"negative start", std::vector<float>(100, 0.1f), -0.5, 16000},
        {"a NaN sample", nanSamples, 0, 16000},
    };
    for (const auto &malformed : cases) {
        SCOPED_TRACE(malformed.name);
        errors.clear();
        // Every case needs a new folder, since a writer refuses one that already holds a track
        // file. It is declared before the writer so that the writer is destroyed first, while its
        // folder still exists.
        QTemporaryDir meetingRoot;
        MeetingAudioWriter writer(meetingRoot.filePath("meeting"), context,
                                  [this](const MeetingCaptureError &error) { errors.push_back(error.message()); });
        auto bad = chunk(MeetingTrack::you, malformed.start, malformed.samples);
        bad.sampleRate = malformed.rate;
        EXPECT_FALSE(writer.append(bad));
        // This chunk is valid on its own. Its refusal shows that the bad one closed intake for
        // good, and finish then throws the same text that was reported once.
        EXPECT_FALSE(writer.append(chunk(MeetingTrack::you, 0, std::vector<float>(100, 0.1f))));
        EXPECT_EQ(finishError(writer, 1.0), "Invalid meeting audio was refused.");
        EXPECT_EQ(errors, std::vector<QString>{"Invalid meeting audio was refused."});
    }
}

// append answers true here although the chunk would end at 86400.5 s, so a true answer does not
// mean that the audio will be stored. The failure appears in the error callback and in finish.
TEST_F(MeetingAudioWriterTest, AChunkBeyondTheDayFailsTheWriter)
{
    auto writer = makeWriter();
    EXPECT_TRUE(writer->append(chunk(MeetingTrack::you, 86'399.5, std::vector<float>(16000, 0.1f))));
    EXPECT_EQ(finishError(*writer, std::nullopt),
              "Meeting audio has an invalid timestamp or exceeds the 24-hour capture limit.");
    EXPECT_EQ(errors.size(), 1u);
}

// Five kinds of folder must make the constructor itself throw, before any audio is taken. The
// setup prepares a link to a folder, a plain file, a folder with a track file already in it, and a
// folder whose track name is a link.
TEST_F(MeetingAudioWriterTest, RefusesUnsafeFolders)
{
    const QString target = root.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::link(target, root.filePath("link")));
    QFile plainFile(root.filePath("plain"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    ASSERT_TRUE(QDir().mkpath(root.filePath("taken")));
    QFile taken(root.filePath("taken/you.caf"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    ASSERT_TRUE(QDir().mkpath(root.filePath("linked-file")));
    ASSERT_TRUE(QFile::link(root.filePath("plain"), root.filePath("linked-file/others.caf")));

    const struct {
        const char *name;
        QString folder;
        QString message;
    } cases[] = {
        {"relative folder", "meeting", "Meeting recordings require a local folder."},
        {"symbolic link to a folder", root.filePath("link"), "Could not open a private meeting folder."},
        {"a file where the folder goes", root.filePath("plain"), "Could not open a private meeting folder."},
        {"an existing track file", root.filePath("taken"), "Could not create a private meeting audio file."},
        {"a linked track file", root.filePath("linked-file"), "Could not create a private meeting audio file."},
    };
    for (const auto &unsafe : cases) {
        SCOPED_TRACE(unsafe.name);
        try {
            MeetingAudioWriter writer(unsafe.folder, context, [](const MeetingCaptureError &) {});
            ADD_FAILURE() << "the writer was created";
        } catch (const MeetingCaptureError &error) {
            EXPECT_EQ(error.message(), unsafe.message);
        }
    }
    // The error text alone would not show whether something was created or written through a link
    // first. The linked folder must still be empty and the linked file still zero bytes long.
    EXPECT_TRUE(QDir(target).isEmpty());
    EXPECT_EQ(QFile(root.filePath("plain")).size(), 0);
}

// A file that cannot grow (the process's file-size limit stands in for a full
// disk: both fail the write itself) shows the writer's own words, not the
// library's. The limit would hold for the whole test process, so a child
// process meets it and reports what its writer said.
TEST_F(MeetingAudioWriterTest, AFileThatCannotGrowAsksForFreeDiskSpace)
{
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path, so destructors do not run there. Otherwise its
    // copy of the fixture would delete the temporary folder that the parent still uses.
    if (child == 0) {
        ::close(toParent[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // 64 KiB holds 16384 float samples, little more than one second, so three seconds cannot
        // fit. With SIGXFSZ ignored, the oversized write returns an error; by default the signal
        // would end the process.
        const rlimit limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        QString reported;
        MeetingAudioWriter writer(folder(), context, [&](const MeetingCaptureError &error) {
            // Keeps the first report, so a later one cannot replace the text being checked.
            if (reported.isEmpty())
                reported = error.message();
        });
        for (int second = 0; second < 3; ++second)
            writer.append(chunk(MeetingTrack::you, second, ramp(16000, 0.1f)));
        const QString finished = finishError(writer, 3.0);
        const QByteArray answer = (reported + QLatin1Char('\n') + finished).toUtf8();
        if (::write(toParent[1], answer.constData(), std::size_t(answer.size())) != answer.size())
            ::_exit(3);
        ::_exit(0);
    }
    ::close(toParent[1]);
    QByteArray answer;
    char buffer[512];
    // Reads until end of file, which comes once no process holds the write end. The parent must
    // therefore have closed its own copy before this loop, or it would wait forever.
    for (ssize_t got; (got = ::read(toParent[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, got);
    ::close(toParent[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit code 2 means the limit could not be set and 3 that the answer could not be sent, so a
    // setup failure is told apart from a wrong text.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string text = "Could not write the meeting recording. Check free disk space.";
    EXPECT_EQ(answer.toStdString(), text + '\n' + text) << "reported, then thrown by finish";
}

// A writer killed mid-meeting leaves files libsndfile still reads, holding at
// least everything up to the last periodic sync.
TEST_F(MeetingAudioWriterTest, AKilledWriterLeavesReadableFilesUpToItsLastSync)
{
    // One pipe tells the parent that the first nine seconds are appended; the other lets the
    // parent release the remaining three.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MeetingAudioWriter writer(folder(), context, [](const MeetingCaptureError &) {});
        // The second's number is also the ramp's base value, so each stored second can be
        // recognised later. A refused chunk ends the child with code 2, because a gap would spoil
        // the comparison.
        auto appendSeconds = [&](int from, int to) {
            for (int second = from; second < to; ++second)
                if (!writer.append(chunk(MeetingTrack::you, second, ramp(16000, float(second)))))
                    ::_exit(2);
        };
        // Nine seconds fit the backlog; the rest follows once the first
        // sync shows the writer caught up.
        appendSeconds(0, 9);
        char go = 0;
        // The byte's value does not matter. The read blocks until the parent has seen samples on
        // disk, and the child then stays in pause with its writer unfinished.
        if (::write(toParent[1], "9", 1) != 1 || ::read(toChild[0], &go, 1) != 1)
            ::_exit(3);
        appendSeconds(9, 12);
        ::pause();
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char ready = 0;
    ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
    const QString you = QDir(folder()).filePath("you.caf");
    // 80000 samples are five seconds. Each poll opens the file afresh, so it sees what a separate
    // reader would see, and a file not yet readable counts as empty.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return readTrack(you).samples.size() >= 80'000; }, 10'000));
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    // Ten seconds on disk need the second batch, since the first brought nine. SIGKILL cannot be
    // caught, so the writer gets no chance to flush or close its files.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return readTrack(you).samples.size() >= 160'000; }, 10'000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Confirms that the child was still running when killed. An earlier exit would have closed its
    // files in a different way.
    EXPECT_TRUE(WIFSIGNALED(status));
    ::close(toParent[0]);
    ::close(toChild[1]);

    const auto track = readTrack(you);
    ASSERT_TRUE(track.opened);
    // A lower bound, because up to twelve seconds were appended and more than ten may have reached
    // the disk.
    ASSERT_GE(track.samples.size(), 160'000u);
    // Sample 5 of each second is compared with its own ramp: second 3 must hold 3.000005 as a
    // float at index 48005. A lost or repeated second would show another whole number.
    for (std::size_t second = 0; second < 10; ++second)
        EXPECT_EQ(track.samples[second * 16000 + 5], ramp(16000, float(second))[5]) << second;
    EXPECT_TRUE(readTrack(QDir(folder()).filePath("others.caf")).opened);
}

// A meeting's folder in the state directory, as the library hands it out:
// "<state>/Accounts/<account>/Meetings/<id>".
class MeetingAudioWriterFolderTest : public testing::StateDirectoryTest {
protected:
    QString meetings() const { return stateDirectory() + QStringLiteral("/Accounts/account-key/Meetings"); }
    QString meetingFolder(const QUuid &id) const
    {
        return meetings() + QLatin1Char('/') + id.toString(QUuid::WithoutBraces).toUpper();
    }
    QString outside() const { return temporaryPath(QStringLiteral("Documents")); }

    // What the writer says as it starts, or nothing when it started.
    std::optional<QString> startRefusal(const MeetingCaptureContext &context,
                                        std::unique_ptr<MeetingAudioWriter> &started) const
    {
        try {
            started = std::make_unique<MeetingAudioWriter>(meetingFolder(context.sessionID), context,
                                                           [](const MeetingCaptureError &) {});
        } catch (const MeetingCaptureError &error) {
            return error.message();
        }
        return std::nullopt;
    }

    void SetUp() override
    {
        StateDirectoryTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(meetings()));
        ASSERT_TRUE(QDir().mkpath(outside()));
        // Gives the outside folder some content, so that a snapshot can also reveal a changed or
        // removed file. Leaving SetUp closes the file, which puts its seven bytes on disk before a
        // test takes the snapshot.
        QFile theirs(outside() + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(theirs.open(QIODevice::WriteOnly) && theirs.write("outside") == 7);
    }
};

// Every level from the state directory down to the meeting's folder is made
// and opened through the level above it without following a link: a level
// that is a link fails the recording's start with the capture's own words and
// nothing is made or written outside.
TEST_F(MeetingAudioWriterFolderTest, ALevelThatIsALinkFailsTheStartAndLeadsNothingOutside)
{
    const auto untouched = testing::folderSnapshot(outside());
    const MeetingCaptureContext context{QUuid::createUuid(), QStringLiteral("account"), 1};
    // The whole chain is made beforehand so that each level can be moved aside and replaced by a
    // link in turn.
    ASSERT_TRUE(QDir().mkpath(meetingFolder(context.sessionID)));
    const QString accounts = stateDirectory() + QStringLiteral("/Accounts");
    const QString aside = temporaryPath(QStringLiteral("aside"));
    // The levels need separate trials because a link misleads differently at each: at Accounts,
    // the missing folders below would be made outside; at the meeting's own folder, the track
    // files would land there.
    for (const QString &level :
         {accounts, accounts + QStringLiteral("/account-key"), meetings(), meetingFolder(context.sessionID)}) {
        SCOPED_TRACE(level.toStdString());
        ASSERT_TRUE(QDir().rename(level, aside));
        ASSERT_TRUE(QFile::link(outside(), level));
        std::unique_ptr<MeetingAudioWriter> started;
        EXPECT_EQ(startRefusal(context, started), QStringLiteral("Could not open a private meeting folder."));
        EXPECT_EQ(testing::folderSnapshot(outside()), untouched);
        // Removing a link leaves its target alone. The real folder must be back before the next
        // round, which would otherwise meet two links at once.
        ASSERT_TRUE(QFile::remove(level));
        ASSERT_TRUE(QDir().rename(aside, level));
    }
}

// With the library's folder exchanged for a link to another folder as fast
// as another process can while recordings start, each recording either fails
// at its start with the capture's own words or keeps every sample in the
// library, and nothing is made or written outside.
TEST_F(MeetingAudioWriterFolderTest, ALibraryFolderSwappedForALinkLosesNoAudioAndLeadsNothingOutside)
{
    const auto untouched = testing::folderSnapshot(outside());
    const QString link = temporaryPath(QStringLiteral("swap-link"));
    ASSERT_TRUE(QFile::link(outside(), link));
    // Slower builds run fewer trials to keep the time bounded: a slowdown of 4 gives 50 instead of
    // 200.
    const int trials = int(200 / testing::buildSlowdown());
    int refused = 0;
    QStringList otherTexts;
    QStringList shortTracks;
    for (int trial = 0; trial < trials; ++trial) {
        // A new meeting ID gives each trial a folder that does not exist yet, so the writer has to
        // create it while the level above is being exchanged.
        const MeetingCaptureContext context{QUuid::createUuid(), QStringLiteral("account"), 1};
        std::unique_ptr<MeetingAudioWriter> writer;
        std::optional<QString> refusal;
        {
            // The swapper lives until the end of this block, covering start, append and finish. It
            // is gone before the tracks are read, since readTrack follows the same path and could
            // be led to the link.
            testing::FolderSwapper swapper(meetings(), link);
            refusal = startRefusal(context, writer);
            if (writer) {
                for (MeetingTrack track : MeetingTracks::all)
                    writer->append({context.sessionID, track, ramp(16000, float(trial)), 0, 16000});
                try {
                    // The end equals the one second appended, so no padding is added and each file
                    // must match its ramp exactly. A failure here is recorded as wrong: once
                    // started, a recording has to succeed.
                    writer->finish(1.0).result();
                } catch (const MeetingCaptureError &error) {
                    otherTexts.append(error.message());
                }
            }
        }
        if (refusal) {
            ++refused;
            if (refusal != QStringLiteral("Could not open a private meeting folder."))
                otherTexts.append(*refusal);
            continue;
        }
        for (MeetingTrack track : MeetingTracks::all) {
            const TrackFile stored = readTrack(
                QDir(meetingFolder(context.sessionID)).filePath(MeetingTracks::audioFileName(track)));
            // Compares the whole track, so missing, extra or altered samples count alike. A file
            // that cannot be opened has no samples and is listed too.
            if (stored.samples != ramp(16000, float(trial)))
                shortTracks.append(MeetingTracks::audioFileName(track));
        }
    }
    // Results are judged after the loop so that one message can give totals. value(0) yields an
    // empty string for an empty list, so building the messages needs no check.
    EXPECT_EQ(testing::folderSnapshot(outside()), untouched) << refused << " of " << trials << " starts refused";
    EXPECT_TRUE(otherTexts.isEmpty()) << otherTexts.size() << " starts said " << otherTexts.value(0).toStdString();
    EXPECT_TRUE(shortTracks.isEmpty()) << shortTracks.size() << " tracks lost audio, the first "
                                       << shortTracks.value(0).toStdString();
}

} // namespace
} // namespace vrell
