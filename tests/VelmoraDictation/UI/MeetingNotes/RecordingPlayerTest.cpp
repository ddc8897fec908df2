/*
 * Tests the playback of meeting recordings and the player widget built on it, using sine tones
 * written to a temporary folder as real tracks. Playback moves its position on when tick() is
 * called, so the tests that use it directly tick inside a wait with a time limit. The widget tests
 * act through the buttons, the keys and the wheel instead and read the labels. Tests that need
 * sound to come out first assert that the fixture's PulseAudio daemon runs, while the last one
 * does without the fixture to have no server at all.
 */
#include "FocusVisibility.h"
#include "MeetingCapture/MeetingCAFSink.h"
#include "PulseAudioDaemon.h"
#include "ScopedEnvironment.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/MeetingNotes/MeetingPresentation.h"
#include "UI/MeetingNotes/MeetingRecordingPlayback.h"
#include "UI/MeetingNotes/MeetingRecordingPlayer.h"
#include "UI/MeetingNotes/RecordingPositionSlider.h"
#include "WaitForEvent.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <unistd.h>
#include <vector>

namespace vrell {
namespace {

// A track of `samples` at 16 kHz, written by the meeting recorder's own writer.
void writeTrack(const QTemporaryDir &folder, const char *name, const std::vector<float> &samples)
{
    // The writer takes an open directory and a file name, not a path, so the folder is opened here
    // and closed again once the sink has finished the file.
    const int directory = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY);
    // A failed assertion leaves only this helper, not the test that called it, which then goes on
    // without the track.
    ASSERT_GE(directory, 0);
    MeetingCAFSink sink(directory, QString::fromLatin1(name));
    sink.write(samples);
    sink.close();
    ::close(directory);
}

// A sine at a fifth of full scale, sampled at the 16 kHz the tracks use: one second gives 16000
// samples, forty seconds 640000.
std::vector<float> tone(double frequency, double seconds)
{
    std::vector<float> samples(size_t(seconds * 16000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.2 * std::sin(2 * std::numbers::pi * frequency * double(i) / 16000));
    return samples;
}

// One second of each track.
class RecordingPlayer : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so no test works on a folder that
    // could not be made.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        writeTrack(folder, "you.caf", tone(440, 1));
        writeTrack(folder, "others.caf", tone(660, 1));
    }

    QString path(const char *name) const { return folder.filePath(QString::fromLatin1(name)); }

    testing::PulseAudioDaemon pulse;
    QTemporaryDir folder;
};

// The length is available right after open(), before anything has played or ticked. The tolerance
// of 0.05 allows for a length that is not exact to the sample.
TEST_F(RecordingPlayer, OpensAOneSecondTrackWithItsLengthKnownAtOnce)
{
    MeetingRecordingPlayback playback;
    playback.open(path("you.caf"));
    EXPECT_NEAR(playback.duration(), 1.0, 0.05);
    EXPECT_EQ(playback.position(), 0);
    EXPECT_FALSE(playback.isPlaying());
    EXPECT_FALSE(playback.error());
}

// Takes one playback through its whole life, so each step starts from the position the step before
// it left.
TEST_F(RecordingPlayer, PlaysPausesAndSeeks)
{
    ASSERT_TRUE(pulse.isRunning());
    MeetingRecordingPlayback playback;
    playback.open(path("you.caf"));
    playback.toggle();
    // The error text is read only when the assertion fails, which is just when there is one.
    ASSERT_FALSE(playback.error()) << playback.error()->toStdString();
    EXPECT_TRUE(playback.isPlaying());
    // Passing 0.1 seconds proves that sound is really being consumed, since the position would
    // stay put if the output had merely been opened.
    EXPECT_TRUE(vrell::testing::waitWithin(
        [&] {
            playback.tick();
            return playback.position() > 0.1;
        },
        5000));
    playback.toggle();
    EXPECT_FALSE(playback.isPlaying());
    const double paused = playback.position();
    // Waits longer than playing needs to become visible, then ticks, so a pause that let the sound
    // run on would show as a moved position.
    QTest::qWait(200);
    playback.tick();
    EXPECT_DOUBLE_EQ(playback.position(), paused);

    // Resumed, it goes on from where it paused: never further than the time
    // since the resume allows.
    QElapsedTimer sinceResume;
    // Started before the resume, so the measured time is never shorter than the time played and
    // the upper bound below holds on a slow machine too.
    sinceResume.start();
    playback.toggle();
    EXPECT_TRUE(playback.isPlaying());
    playback.tick();
    EXPECT_GE(playback.position(), paused);
    EXPECT_LE(playback.position(), paused + double(sinceResume.elapsed()) / 1000 + 0.05);
    playback.toggle();
    EXPECT_FALSE(playback.isPlaying());

    // A seek shows at once; out-of-range values are clamped, others ignored.
    playback.seek(0.5);
    EXPECT_DOUBLE_EQ(playback.position(), 0.5);
    playback.seek(7);
    EXPECT_DOUBLE_EQ(playback.position(), playback.duration());
    playback.seek(-3);
    EXPECT_DOUBLE_EQ(playback.position(), 0);
    playback.seek(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(playback.position(), 0);

    // Play at the end starts again from the beginning.
    playback.seek(playback.duration());
    playback.toggle();
    EXPECT_TRUE(playback.isPlaying());
    // The position had been at the end, about 1.0, so anything below half shows the restart while
    // leaving time for some sound to have played.
    EXPECT_LT(playback.position(), 0.5);
    playback.close();
    EXPECT_FALSE(playback.isPlaying());
    EXPECT_EQ(playback.duration(), 0);
}

// The end is noticed in tick(), which stops the playback and leaves the position at the end
// instead of going back to zero.
TEST_F(RecordingPlayer, PlaysToTheEndAndStops)
{
    ASSERT_TRUE(pulse.isRunning());
    MeetingRecordingPlayback playback;
    playback.open(path("others.caf"));
    // Starts near the end, so only about 0.2 seconds have to be played.
    playback.seek(0.8);
    playback.toggle();
    EXPECT_TRUE(vrell::testing::waitWithin(
        [&] {
            playback.tick();
            return !playback.isPlaying();
        },
        5000));
    EXPECT_NEAR(playback.position(), playback.duration(), 0.05);
}

// A file that exists but can't be read as sound gives the same text as a missing one, and toggling
// it afterwards must not start anything.
TEST_F(RecordingPlayer, AFileThatIsNotSoundIsUnavailable)
{
    QFile garbage(path("broken.caf"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a sound file at all");
    garbage.close();
    MeetingRecordingPlayback playback;
    playback.open(path("broken.caf"));
    EXPECT_EQ(playback.error(), MeetingRecordingPlayback::unavailableText);
    EXPECT_EQ(playback.duration(), 0);
    playback.toggle();
    EXPECT_FALSE(playback.isPlaying());
}

TEST_F(RecordingPlayer, MissingFileShowsTheUnavailableText)
{
    // With both tracks given, the player starts on the first, so the missing file is met without
    // choosing a track.
    MeetingRecordingPlayer player(path("gone.caf"), path("others.caf"));
    player.show();
    EXPECT_EQ(player.playback().error(), MeetingRecordingPlayback::unavailableText);
    EXPECT_TRUE(player.errorLabel()->isVisible());
    EXPECT_EQ(player.errorLabel()->text(),
              QStringLiteral("This recording is no longer available. Your transcript is still saved."));
    EXPECT_FALSE(player.playButton()->isVisible());

    // The picker stays: the other track clears the message.
    player.trackButton(MeetingTrack::others)->click();
    EXPECT_FALSE(player.playback().error());
    EXPECT_TRUE(player.playButton()->isVisible());
    EXPECT_NEAR(player.playback().duration(), 1.0, 0.05);
}

// A track without a path gets no button at all, and the player starts on the one that is there.
TEST_F(RecordingPlayer, OffersOnlyTheTracksThatExist)
{
    MeetingRecordingPlayer othersOnly(std::nullopt, path("others.caf"));
    othersOnly.show();
    EXPECT_EQ(othersOnly.trackButton(MeetingTrack::you), nullptr);
    // Asserted rather than expected, because the button is used through the pointer below.
    ASSERT_NE(othersOnly.trackButton(MeetingTrack::others), nullptr);
    EXPECT_EQ(othersOnly.track(), MeetingTrack::others);
    EXPECT_TRUE(othersOnly.trackButton(MeetingTrack::others)->isChecked());
    EXPECT_NEAR(othersOnly.playback().duration(), 1.0, 0.05);
    EXPECT_EQ(othersOnly.durationLabel()->text(), QStringLiteral("/ 0:01"));
    EXPECT_EQ(othersOnly.timeDisplay()->accessibleDescription(), QStringLiteral("0:00 of 0:01"));

    // Having no track is not an error: the controls are disabled, the times read zero and no
    // message is shown.
    MeetingRecordingPlayer neither(std::nullopt, std::nullopt);
    neither.show();
    EXPECT_FALSE(neither.playButton()->isEnabled());
    EXPECT_FALSE(neither.slider()->isEnabled());
    EXPECT_EQ(neither.positionLabel()->text(), QStringLiteral("0:00"));
    EXPECT_EQ(neither.durationLabel()->text(), QStringLiteral("/ 0:00"));
    // Reads the time through the accessibility interface, as a screen reader would, and so covers
    // the name as well as the description.
    QAccessibleInterface *time = QAccessible::queryAccessibleInterface(neither.timeDisplay());
    EXPECT_EQ(time->text(QAccessible::Name), QStringLiteral("Playback time"));
    EXPECT_EQ(time->text(QAccessible::Description), QStringLiteral("0:00 of 0:00"));
    EXPECT_FALSE(neither.playback().error());
}

// The tracks share one play button and one position, so a switch has to stop the sound and reset
// both, and must not start the new track by itself.
TEST_F(RecordingPlayer, SwitchingTracksStopsAndStartsTheOtherFromZero)
{
    ASSERT_TRUE(pulse.isRunning());
    MeetingRecordingPlayer player(path("you.caf"), path("others.caf"));
    player.show();
    player.playButton()->click();
    EXPECT_EQ(player.playButton()->text(), QStringLiteral("Pause"));
    EXPECT_EQ(player.playButton()->accessibleName(), QStringLiteral("Pause recording"));
    player.trackButton(MeetingTrack::others)->click();
    EXPECT_FALSE(player.playback().isPlaying());
    EXPECT_EQ(player.positionLabel()->text(), QStringLiteral("0:00"));
    EXPECT_EQ(player.playButton()->text(), QStringLiteral("Play"));

    // Leaving the view stops the sound.
    player.playButton()->click();
    EXPECT_TRUE(player.playback().isPlaying());
    player.hide();
    EXPECT_FALSE(player.playback().isPlaying());
}

// Minimised and restored, the window hides and shows the player through the
// window system: the track stays open where it was.
TEST_F(RecordingPlayer, MinimisingTheWindowKeepsTheTrackWhereItWas)
{
    QWidget window;
    // A child of the window, which deletes it; the window itself lives on the stack.
    auto *player = new MeetingRecordingPlayer(path("you.caf"), path("others.caf"), &window);
    window.resize(400, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, vrell::testing::scaledMilliseconds(5000)));
    player->trackButton(MeetingTrack::others)->click();
    // The second track at its middle differs from a freshly opened player in both track and
    // position, so a reopening would not go unnoticed.
    player->playback().seek(0.5);
    window.setWindowState(Qt::WindowMinimized);
    // Minimising leaves the widget visible in Qt's own terms; the mapped attribute is what follows
    // the window system, so that is what to wait for.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !player->testAttribute(Qt::WA_Mapped); }));
    EXPECT_NEAR(player->playback().duration(), 1.0, 0.05);
    EXPECT_DOUBLE_EQ(player->playback().position(), 0.5);

    window.setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return player->testAttribute(Qt::WA_Mapped); }));
    EXPECT_EQ(player->track(), MeetingTrack::others);
    EXPECT_DOUBLE_EQ(player->playback().position(), 0.5);
}

// Forty seconds, so that each move of the position bar shows in the time:
// a click puts the handle where it lands, a key moves a second, a page a
// tenth of the recording, a notch of the wheel the desktop's lines of
// seconds, once the user has clicked or tabbed to the bar.
TEST_F(RecordingPlayer, TheSliderSeeksByAClickTheKeysAndTheWheel)
{
    writeTrack(folder, "long.caf", tone(440, 40));
    const KeyboardAccess access;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    // Made without a parent; adding it to the column hands it to the window, which then owns it.
    auto *player = new MeetingRecordingPlayer(path("long.caf"), std::nullopt);
    column->addWidget(player);
    window.resize(480, 160);
    ASSERT_TRUE(vrell::testing::showActive(window));
    const MeetingRecordingPlayback &playback = player->playback();
    ASSERT_NEAR(playback.duration(), 40, 0.05);
    auto *slider = player->slider();
    // Sends the event straight to the bar. Qt counts 120 for one notch of a common wheel, and a
    // positive value means away from the user.
    const auto turnWheel = [&](int notches) {
        const QPointF at = QRectF(slider->rect()).center();
        QWheelEvent event(at, slider->mapToGlobal(at), QPoint(), QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &event);
    };
    const auto expectShown = [&](double seconds) {
        EXPECT_NEAR(playback.position(), seconds, 1e-6);
        EXPECT_EQ(player->positionLabel()->text(), MeetingPresentation::duration(playback.position()));
    };

    // The bar doesn't have the focus yet, so the wheel must leave the position alone.
    turnWheel(1);
    expectShown(0);

    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, slider->height() / 2));
    EXPECT_TRUE(slider->hasFocus());
    // A quarter of 40 seconds is 10. The wide tolerance covers the handle's width, as the click
    // isn't mapped over the full width of the bar.
    EXPECT_NEAR(playback.position(), 10, 2) << "a quarter of the bar";
    // Further moves are counted from where the click really landed, which lets them be checked
    // exactly despite that tolerance.
    double expected = playback.position();
    expectShown(expected);

    const double wheelStep = QApplication::wheelScrollLines();
    struct Move {
        const char *name;
        std::function<void()> make;
        double by;
    };
    // The moves build on each other, so their order matters. A page is a tenth of 40 seconds,
    // hence 4; with 3 lines to a notch, the whole list ends 3 seconds after its start.
    const Move moves[] = {
        {"Right", [&] { QTest::keyClick(slider, Qt::Key_Right); }, 1},
        {"Left", [&] { QTest::keyClick(slider, Qt::Key_Left); }, -1},
        {"Page Up", [&] { QTest::keyClick(slider, Qt::Key_PageUp); }, 4},
        {"Page Down", [&] { QTest::keyClick(slider, Qt::Key_PageDown); }, -4},
        {"the wheel away from the user", [&] { turnWheel(1); }, wheelStep},
        {"the wheel towards the user", [&] { turnWheel(-1); }, -wheelStep},
        {"the wheel once Tab left the bar",
         [&] {
             // Shift and Tab move the focus off the bar, after which the wheel must do nothing,
             // hence the step of 0.
             QTest::keyClick(slider, Qt::Key_Backtab, Qt::ShiftModifier);
             turnWheel(1);
         },
         0},
        {"the wheel once Tab came back",
         [&] {
             // The key goes to whatever has the focus now, since the bar itself no longer does.
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
             turnWheel(1);
         },
         wheelStep},
    };
    for (const Move &move : moves) {
        SCOPED_TRACE(move.name);
        move.make();
        expected += move.by;
        expectShown(expected);
    }
    EXPECT_TRUE(slider->hasFocus());
}

// Without any sound server to play through.
TEST(RecordingPlayerWithoutOutput, PlayingSaysTheRecordingCouldNotBePlayed)
{
    // Both variables are set before the player exists. One points to a socket that isn't there,
    // the other moves the runtime folder, where a running server would otherwise be found.
    QTemporaryDir folder;
    testing::ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    environment.set("PULSE_SERVER", QFile::encodeName(folder.filePath(QStringLiteral("no-server"))));
    writeTrack(folder, "you.caf", std::vector<float>(16000, 0.1f));

    MeetingRecordingPlayer player(folder.filePath(QStringLiteral("you.caf")), std::nullopt);
    player.show();
    // Opening needs no sound output, so the length is known and the failure appears only when play
    // is pressed.
    EXPECT_NEAR(player.playback().duration(), 1.0, 0.05);
    player.playButton()->click();
    EXPECT_FALSE(player.playback().isPlaying());
    EXPECT_EQ(player.playback().error(), QStringLiteral("The recording could not be played."));
    EXPECT_TRUE(player.errorLabel()->isVisible());
    EXPECT_FALSE(player.playButton()->isVisible());
}

} // namespace
} // namespace vrell
