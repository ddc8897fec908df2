/*
 * Covers the feedback panel that tells the user where a dictation stands. Before a dictation it
 * shows a single idle line picked from the controller's status, shortcut, engine state and
 * microphone permission; during one, each phase brings its own content. Tests change the fakes,
 * publish, and look at the panel's visible text and child widgets. The level meter is the
 * exception, as it picks up a new level without a publish.
 */
#include "SettingsFixture.h"
#include "UI/Indicator/LevelMeter.h"
#include "UI/Settings/DictationSessionFeedback.h"
#include "WaitForEvent.h"

#include <QTest>

namespace vrell::testing {
namespace {

class SessionFeedbackTest : public SettingsFixture { };

TEST_F(SessionFeedbackTest, TheIdleLineIsTheFirstThingThatStandsBeforeADictation)
{
    // The first four fields are the conditions the panel reads, the last two the line it must
    // choose.
    struct Case {
        std::optional<QString> status;
        bool listening;
        TranscriberState state;
        PermissionStatus microphone;
        QString text;
        PhosphorGlyph glyph;
    };
    const QString message = QStringLiteral("Copied to the clipboard.");
    // In the first row everything is wrong at once, yet the status message wins over all of it.
    // Each of the next three has a single obstacle, so the line must name that one: the key, the
    // model or the microphone. The last has none and invites the user to start.
    const QList<Case> cases{
        {message, false, TranscriberState::modelMissing(), PermissionStatus::Denied, message, PhosphorGlyph::info},
        {std::nullopt, false, TranscriberState::ready(), PermissionStatus::Granted,
         QStringLiteral("Waiting for the dictation key to connect."), PhosphorGlyph::microphoneSlash},
        {std::nullopt, true, TranscriberState::downloading(0.5), PermissionStatus::Granted,
         QStringLiteral("Waiting for the voice model to be ready."), PhosphorGlyph::cpu},
        {std::nullopt, true, TranscriberState::ready(), PermissionStatus::NotDetermined,
         QStringLiteral("Microphone access is needed before recording."), PhosphorGlyph::microphoneSlash},
        {std::nullopt, true, TranscriberState::ready(), PermissionStatus::Granted,
         QStringLiteral("Ready. Hold Left ⌥ to start listening."), PhosphorGlyph::microphone},
    };
    DictationSessionFeedback feedback(dictation, desktop);
    feedback.show();
    for (const Case &testCase : cases) {
        dictation.status = testCase.status;
        dictation.shortcutActive = testCase.listening;
        dictation.state = testCase.state;
        desktop.microphone = testCase.microphone;
        dictation.publish();
        SCOPED_TRACE(testCase.text.toStdString());
        EXPECT_EQ(feedback.idleLine().text, testCase.text);
        EXPECT_EQ(feedback.idleLine().glyph, testCase.glyph);
        EXPECT_TRUE(shows(feedback, testCase.text));
    }
    // The ready line follows a new dictation key at once.
    settings.setHotkey({KeyCode::RightCommand, 0, true});
    EXPECT_TRUE(shows(feedback, QStringLiteral("Ready. Hold Right ⌘ to start listening.")));
}

TEST_F(SessionFeedbackTest, EachPhaseHasItsContent)
{
    DictationSessionFeedback feedback(dictation, desktop);
    feedback.show();
    dictation.currentPhase = DictationPhase::recording();
    // Read out as whole percent: 0.374 becomes "37 percent".
    dictation.level = 0.374f;
    dictation.publish();
    EXPECT_TRUE(shows(feedback, QStringLiteral("Listening to your microphone…")));
    EXPECT_TRUE(shows(feedback, QStringLiteral("Release your key to finish. In hands-free mode, press Esc.")));
    auto *meter = feedback.findChild<LevelMeter *>(QStringLiteral("levelMeter"));
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->accessibleName(), QStringLiteral("Microphone input level"));
    EXPECT_EQ(meter->accessibleDescription(), QStringLiteral("37 percent"));
    EXPECT_EQ(meter->barCount(), 12);
    dictation.level = 0.9f;
    // The level changed without a publish, so the meter has to fetch it on its own, and the test
    // waits for that.
    ASSERT_TRUE(
        vrell::testing::waitWithin([&] { return meter->accessibleDescription() == QStringLiteral("90 percent"); }));

    dictation.currentPhase = DictationPhase::transcribing();
    dictation.publish();
    EXPECT_TRUE(shows(feedback, QStringLiteral("Turning speech into text…")));
    // The meter must be gone from the panel, not merely hidden, since findChild would still return
    // a hidden one.
    EXPECT_EQ(feedback.findChild<LevelMeter *>(), nullptr);

    dictation.currentPhase = DictationPhase::error(QStringLiteral("No <i>speech</i> heard."));
    dictation.publish();
    // The tags have to appear literally, so an error text is not read as markup.
    EXPECT_TRUE(shows(feedback, QStringLiteral("No <i>speech</i> heard.")));
    EXPECT_EQ(feedback.findChild<QWidget *>(QStringLiteral("errorLine"))->palette().color(QPalette::WindowText),
              QColor(Qt::red));
    EXPECT_EQ(feedback.findChild<LevelMeter *>(), nullptr);
}

} // namespace
} // namespace vrell::testing
