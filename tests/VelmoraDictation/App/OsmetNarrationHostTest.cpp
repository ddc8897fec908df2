/*
 * Tests the host that starts narration sessions: which starts it refuses, what it hands to a
 * session, and how the session's states come back. makeHost() builds a speech source and a host
 * over the fixture's services, and a factory supplies narration doubles that a test then drives by
 * hand. States reported by the host collect in a list, while refusals arrive as BridgeError codes.
 */
#include "App/OsmetNarrationHost.h"
#include "Audio/AudioRecorder.h"
#include "DictationControllerFixture.h"

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

// A narration host over the recorder, a speech source whose engine is
// `transcriber`, and narrations that are test doubles.
class OsmetNarrationHostTest : public DictationServicesTest {
public:
    // The host is built over the speech source, and both use services of the base fixture, so they
    // are destroyed in reverse order of creation before the base tears down.
    void TearDown() override
    {
        host.reset();
        speech.reset();
        DictationServicesTest::TearDown();
    }

    // An empty factory is allowed and gives a host that can build no narration. Reported states
    // are appended to `states`, which is not cleared when a host is built again.
    OsmetNarrationHost &makeHost(OsmetNarrationFactory factory)
    {
        speech = std::make_unique<SpeechSource>(SpeechSource::Services{*settings, authorization, quorin, diagnostics},
                                                transcriberMaker(), [] { return true; });
        host = std::make_unique<OsmetNarrationHost>(
            OsmetNarrationHost::Services{std::move(factory), recorder, *speech, *settings, authorization, permissions},
            [this](OsmetNarrationState state) { states.append(state); });
        return *host;
    }

    OsmetNarrationHost &makeHost() { return makeHost(narrationFactory()); }

    // Turns the outcome into a value a table can compare: the code of the thrown BridgeError, or
    // an empty string when the start would be allowed. An exception of another type is not caught
    // here.
    QString refusal(bool dictationIsBusy)
    {
        try {
            host->throwIfRefused(dictationIsBusy);
        } catch (const BridgeError &error) {
            return error.code();
        }
        return {};
    }

    AudioRecorder recorder{audio};
    std::unique_ptr<SpeechSource> speech;
    std::unique_ptr<OsmetNarrationHost> host;
    QList<OsmetNarrationState> states;
};

TEST_F(OsmetNarrationHostTest, RefusalCodesInTheirOrder)
{
    struct Case {
        const char *name;
        std::function<void(OsmetNarrationHostTest &)> arrange;
        bool dictationIsBusy;
        QString code;
    };
    // Two cases set up two obstacles at once to fix which one is reported: signed out while busy
    // gives sign_in_required, and a loading engine without a microphone gives model_not_ready. The
    // other refusals have a single cause.
    const QList<Case> cases{
        {"free", [](OsmetNarrationHostTest &) {}, false, QString()},
        {"signed out and busy", [](OsmetNarrationHostTest &test) { test.authorization.authorized = false; }, true,
         QStringLiteral("sign_in_required")},
        {"dictation busy", [](OsmetNarrationHostTest &) {}, true, QStringLiteral("vrell_busy")},
        {"a narration active", [](OsmetNarrationHostTest &test) { test.host->start(QUuid::createUuid(), {}); }, false,
         QStringLiteral("vrell_busy")},
        {"engine loading and no microphone",
         [](OsmetNarrationHostTest &test) {
             test.transcriber->currentState = TranscriberState::loading();
             test.privacy.audioSource = false;
         },
         false, QStringLiteral("model_not_ready")},
        {"no microphone", [](OsmetNarrationHostTest &test) { test.privacy.audioSource = false; }, false,
         QStringLiteral("microphone_permission_required")},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // All cases share one fixture, so whatever an earlier case changed is put back first.
        // Without this, the signed-out case would leave its mark and the following busy case would
        // report sign_in_required instead of vrell_busy.
        authorization.authorized = true;
        privacy.audioSource = true;
        transcriber->currentState = TranscriberState::ready();
        makeHost();
        testCase.arrange(*this);
        EXPECT_EQ(refusal(testCase.dictationIsBusy), testCase.code);
    }

    // Without a way to build narrations, every start is refused as busy.
    makeHost({});
    EXPECT_EQ(refusal(false), QStringLiteral("vrell_busy"));
}

TEST_F(OsmetNarrationHostTest, ASessionRecordsWithTheDictationRecorderAndEngineAndReportsItsStates)
{
    settings->setMicrophoneUID(QStringLiteral("mic"));
    auto &narrationHost = makeHost();
    const QUuid id = QUuid::createUuid();
    QVariantMap received;
    narrationHost.start(id, [&received](const QVariantMap &event) { received = event; });
    ASSERT_EQ(narrations.size(), 1);
    auto &session = *narrations[0];
    EXPECT_EQ(narrationHost.session(), &session);
    EXPECT_EQ(session.setup.id, id);
    // The setup refers to the recorder through its OsmetAudioCapture base, so the cast makes both
    // sides the same pointer type before comparing addresses.
    EXPECT_EQ(&session.setup.recorder, static_cast<OsmetAudioCapture *>(&recorder));
    EXPECT_EQ(session.setup.transcriber, transcriber);
    EXPECT_EQ(session.setup.microphoneUID, QStringLiteral("mic"));
    // Events sent by the session must reach the callback that was passed to start().
    session.setup.event({{QStringLiteral("kind"), QStringLiteral("progress")}});
    EXPECT_EQ(received.value(QStringLiteral("kind")), QStringLiteral("progress"));

    // The session holds a function, not a stored answer, so changes made after the start are seen.
    // It needs both microphone access and a signed-in user: taking away either one turns it false.
    EXPECT_TRUE(session.setup.isAuthorized());
    privacy.audioSource = false;
    EXPECT_FALSE(session.setup.isAuthorized());
    privacy.audioSource = true;
    authorization.authorized = false;
    EXPECT_FALSE(session.setup.isAuthorized());
    authorization.authorized = true;

    EXPECT_TRUE(narrationHost.isActive());
    // Starting already reported Recording, and each of the next three calls adds one state.
    // finish() only gets the session as far as Finishing; the test moves it to Finished itself,
    // and the host then counts as inactive.
    session.pause();
    narrationHost.finish(QStringLiteral("vrell_stop"));
    session.moveTo(OsmetNarrationState::Finished);
    EXPECT_FALSE(narrationHost.isActive());
    EXPECT_EQ(states,
              (QList<OsmetNarrationState>{OsmetNarrationState::Recording, OsmetNarrationState::Paused,
                                          OsmetNarrationState::Finishing, OsmetNarrationState::Finished}));
    EXPECT_EQ(session.reasons, QStringList{QStringLiteral("vrell_stop")});

    // An ended session stays until the next one replaces it.
    EXPECT_EQ(narrationHost.session(), &session);
    // Cancelling after the end must not reach the session again, so its list of reasons still
    // holds only vrell_stop.
    narrationHost.cancel(QStringLiteral("signed_out"));
    EXPECT_EQ(session.reasons, QStringList{QStringLiteral("vrell_stop")});
}

TEST_F(OsmetNarrationHostTest, AFailedStartPropagatesAndStaysInactive)
{
    auto &narrationHost = makeHost();
    // Set before start() so that the narration double fails while starting.
    narrationStartError = QStringLiteral("capture_failed");
    try {
        narrationHost.start(QUuid::createUuid(), {});
        ADD_FAILURE() << "no error";
    } catch (const BridgeError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("capture_failed"));
    }
    // The failed session object is still held, but it does not count as active, reports no state
    // and does not make the host refuse the next start.
    ASSERT_NE(narrationHost.session(), nullptr);
    EXPECT_FALSE(narrationHost.isActive());
    EXPECT_TRUE(states.isEmpty());
    EXPECT_EQ(refusal(false), QString());
}

} // namespace
} // namespace vrell::testing
