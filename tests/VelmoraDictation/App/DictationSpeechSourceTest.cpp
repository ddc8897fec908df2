/*
 * Checks how the controller prepares, changes and replaces its speech engine, either the bundled
 * one or the one shared by the compute app. Preparations and connections run asynchronously: tests
 * can hold them, act in between, then release them and wait with runBlocking(). The speech epoch
 * marks which connection is current, so that work begun under an older one is turned away.
 */
#include "DictationControllerFixture.h"
#include "RunBlocking.h"

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

using DictationSpeechSource = DictationControllerTest;

TEST_F(DictationSpeechSource, PreparationProgressNeverGoesBackwards)
{
    transcriber->currentState = TranscriberState::modelMissing();
    // With the model missing from disk, the preparation starts as a download at zero; with the
    // model present it would show loading.
    transcriber->downloaded = false;
    // Keeps the preparation open until release(), so progress can be reported while it runs.
    transcriber->holdPreparations = true;
    auto &dictation = makeController();
    auto preparation = dictation.prepareModel();
    EXPECT_TRUE(dictation.isPreparingModel());
    EXPECT_EQ(dictation.transcriberState(), TranscriberState::downloading(0));

    QList<TranscriberState> published;
    // The published value is the highest so far, limited to 1: 0.2 is shown, 0.1 is ignored and
    // leaves 0.2, 0.5 is shown, and 1.5 becomes 1.0.
    for (double value : {0.2, 0.1, 0.5, 1.5}) {
        transcriber->lastProgress(value);
        settle();
        published.append(dictation.transcriberState());
    }
    EXPECT_EQ(published,
              (QList<TranscriberState>{TranscriberState::downloading(0.2), TranscriberState::downloading(0.2),
                                       TranscriberState::downloading(0.5), TranscriberState::downloading(1.0)}));

    // A second preparation is refused while one runs.
    runBlocking(dictation.prepareModel());
    // The refused call returns normally, so the count is what shows that the engine was not asked
    // twice.
    EXPECT_EQ(transcriber->prepareCalls, 1);

    transcriber->release();
    runBlocking(preparation);
    EXPECT_FALSE(dictation.isPreparingModel());
    EXPECT_EQ(dictation.transcriberState(), TranscriberState::ready());
    EXPECT_EQ(diagnostics.records.last().fields.value(QStringLiteral("state")), QStringLiteral("ready"));

    // A report arriving after the end changes nothing.
    transcriber->lastProgress(0.7);
    // Gives the late report the chance to do harm; without settling, one still in the queue would
    // go unnoticed.
    settle();
    EXPECT_EQ(dictation.transcriberState(), TranscriberState::ready());
}

// With the model already on disk there is no download to measure, so progress reports must leave
// the state at loading.
TEST_F(DictationSpeechSource, ModelsOnDiskShowLoadingAndFailuresStayInTheState)
{
    transcriber->currentState = TranscriberState::modelMissing();
    transcriber->holdPreparations = true;
    transcriber->preparedState = TranscriberState::failed(QStringLiteral("The model is damaged."));
    auto &dictation = makeController();
    auto preparation = dictation.prepareModel();
    EXPECT_EQ(dictation.transcriberState(), TranscriberState::loading());
    transcriber->lastProgress(0.4);
    settle();
    EXPECT_EQ(dictation.transcriberState(), TranscriberState::loading());
    transcriber->release();
    // A failed preparation is not thrown to the caller. The reason is found in the state and in
    // the diagnostics.
    EXPECT_NO_THROW(runBlocking(preparation));
    EXPECT_EQ(dictation.transcriberState(), TranscriberState::failed(QStringLiteral("The model is damaged.")));
    EXPECT_EQ(diagnostics.records.last().fields.value(QStringLiteral("state")),
              QStringLiteral("failed(\"The model is damaged.\")"));
}

// Replacing or preparing the engine during a recording, a narration or the meeting's own model
// preparation would disturb work that is using it.
TEST_F(DictationSpeechSource, PreparationIsRefusedWhileBusy)
{
    struct Case {
        const char *name;
        std::function<void(DictationSpeechSource &)> arrange;
    };
    const QList<Case> cases{
        {"recording", [](DictationSpeechSource &test) { test.controller->handle(HotkeyAction::Begin); }},
        {"meeting models", [](DictationSpeechSource &test) { test.meeting.preparingModels = true; }},
        {"narration",
         [](DictationSpeechSource &test) { test.controller->startOsmetNarration(QUuid::createUuid(), {}); }},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The meeting double outlives the controller, so the flag set by one case must be cleared
        // for the next.
        meeting.preparingModels = false;
        auto &dictation = makeController();
        transcriber->prepareCalls = 0;
        testCase.arrange(*this);
        runBlocking(dictation.prepareModel());
        EXPECT_EQ(transcriber->prepareCalls, 0);
        EXPECT_FALSE(dictation.isPreparingModel());
        // Changing the recognition is barred by the same conditions, because it may build a new
        // engine.
        EXPECT_FALSE(dictation.changeRecognition(RecognitionMode::Multilingual, std::nullopt));
    }
}

TEST_F(DictationSpeechSource, ChangingRecognitionRebuildsTheEngineOnlyWhenSomethingChanged)
{
    auto &dictation = makeController();
    ASSERT_EQ(made.size(), 1);
    // The same choice as the current one counts as a success, but the engine is kept: made still
    // has one entry.
    EXPECT_TRUE(dictation.changeRecognition(RecognitionMode::Fast, std::nullopt));
    EXPECT_EQ(made.size(), 1);
    // An unknown language refuses the whole change. The mode is not saved either, so the settings
    // cannot end up with only half of it.
    EXPECT_FALSE(dictation.changeRecognition(RecognitionMode::Multilingual, QStringLiteral("xx")));
    EXPECT_EQ(settings->recognitionMode(), RecognitionMode::Fast);

    EXPECT_TRUE(dictation.changeRecognition(RecognitionMode::Multilingual, QStringLiteral("de")));
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made[1], qMakePair(RecognitionMode::Multilingual, std::optional<QString>(QStringLiteral("de"))));
    EXPECT_EQ(settings->recognitionLanguage(), QStringLiteral("de"));
}

TEST_F(DictationSpeechSource, ConnectingTheComputeAppSwitchesToSharedSpeechUnderANewEpoch)
{
    auto &dictation = makeController();
    // Kept to show that connecting starts a new epoch and that the first client still belonged to
    // the old one.
    const QUuid before = dictation.speechEpoch();
    auto connect = dictation.connectSpeechHost(QStringLiteral("/tmp/connection.json"), true);
    runBlocking(connect);

    EXPECT_NE(dictation.speechEpoch(), before);
    EXPECT_TRUE(dictation.usesSpeechHost());
    EXPECT_EQ(settings->quorinSpeechConnectionID(), QStringLiteral("identity-of-/tmp/connection.json"));
    // The order matters: the model is set up in the compute app before it is prepared.
    EXPECT_EQ(quorin.requests,
              (QStringList{QStringLiteral("setup:parakeet-tdt-0.6b-v3-coreml"),
                           QStringLiteral("prepare:parakeet-tdt-0.6b-v3-coreml")}));
    EXPECT_EQ(quorin.transcribersMade, 1);
    // Clients carry the epoch as upper-case text without braces. The last client belongs to the
    // new epoch; the first, made before the switch, carries the old one.
    EXPECT_EQ(quorin.clients.last()->epoch, dictation.speechEpoch().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(quorin.clients[0]->epoch, before.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(transcriber->prepareCalls, 0); // the shared-speech engine was prepared instead
}

TEST_F(DictationSpeechSource, EpochRaces)
{
    auto &dictation = makeController();
    // Holds the connection half-way, so that the return to bundled speech overtakes it.
    quorin.holdRequests = true;
    auto connect = dictation.connectSpeechHost(QStringLiteral("/tmp/connection.json"), false);
    dictation.useBundledSpeech();
    quorin.release();
    // The outer check wants the exception type, the inner one its kind; the rethrow lets both see
    // the same error.
    EXPECT_THROW(
        {
            try {
                runBlocking(connect);
            } catch (const QuorinSpeechError &error) {
                EXPECT_EQ(error.kind(), QuorinSpeechError::Kind::Changed);
                throw;
            }
        },
        QuorinSpeechError);
    // The overtaken connection must leave nothing in the settings, or it would come back at the
    // next construction.
    EXPECT_FALSE(settings->quorinSpeechConnectionPath());
    EXPECT_FALSE(dictation.usesSpeechHost());

    // A client built before the account session ended fails its access check.
    quorin.holdRequests = false;
    runBlocking(dictation.connectSpeechHost(QStringLiteral("/tmp/connection.json"), false));
    const auto client = quorin.clients.last();
    // Passes while the session lasts, so the failure of the same call below can only come from the
    // session's end.
    runBlocking(client->checkAvailability(QStringLiteral("m")));
    dictation.endAuthenticatedSession();
    EXPECT_THROW(runBlocking(client->checkAvailability(QStringLiteral("m"))), QuorinSpeechError);

    authorization.authorized = false;
    EXPECT_THROW(runBlocking(dictation.checkSpeechHost(QStringLiteral("/tmp/connection.json"))), QuorinSpeechError);
}

TEST_F(DictationSpeechSource, ConnectionFileErrorsReachTheCaller)
{
    auto &dictation = makeController();
    quorin.connectionError = QuorinComputeConnectionError::notLoopback();
    try {
        runBlocking(dictation.checkSpeechHost(QStringLiteral("/tmp/connection.json")));
        // Without this, a check that wrongly succeeded would skip the catch block and let the test
        // pass.
        ADD_FAILURE() << "no error";
    } catch (const QuorinComputeConnectionError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Vrell connects to quorinDesk only on this Mac."));
    }
}

TEST_F(DictationSpeechSource, AStoredConnectionGivesTheSharedSpeechEngineAtConstruction)
{
    // Stored before the controller is built, since the engine is chosen at construction.
    settings->setQuorinSpeechConnectionPath(QStringLiteral("/tmp/connection.json"));
    settings->setQuorinSpeechConnectionID(QStringLiteral("identity"));
    auto &dictation = makeController();
    EXPECT_EQ(quorin.transcribersMade, 1);
    EXPECT_EQ(dictation.transcriberState(), TranscriberState::loading());
    dictation.handle(HotkeyAction::Begin);
    // The state is loading, yet the setup hint appears. The warm-up hint is for an engine whose
    // model is already downloaded.
    EXPECT_EQ(indicator.last(), QStringLiteral("hint:Finish setup to start dictating"));
}

} // namespace
} // namespace vrell::testing
