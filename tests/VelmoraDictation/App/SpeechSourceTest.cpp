/*
 * Exercises SpeechSource, which picks between an own engine and a shared-speech host and puts each
 * connection under an epoch. A test first sets the doubles' answers and any stored settings and
 * then calls makeSource, because construction already builds an engine. Preparing and connecting
 * are coroutines: a test can start one while a double holds it, look at the state in between,
 * release it and block on the task. Results are read from the source's state, the settings and the
 * doubles' logs, where `made` lists own engines and `quorin` records requests, clients and shared
 * engines.
 */
#include "App/SpeechSource.h"
#include "DictationControllerFixture.h"
#include "RunBlocking.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

// A speech source over the settings, the shared-speech double and own
// engines that are `transcriber`; the rest of dictation allows changes
// while `othersAllowChange`.
class SpeechSourceTest : public DictationServicesTest {
public:
    // The source works on `*settings` and the base fixture's doubles, so it goes before the base
    // tears down. Left to member destruction, it would outlive the whole of TearDown.
    void TearDown() override
    {
        source.reset();
        DictationServicesTest::TearDown();
    }

    // Replaces any earlier source, so a returned reference lasts until the next call or TearDown.
    // `othersAllowChange` is read through `this` at each question, which lets a test flip it after
    // construction.
    SpeechSource &makeSource()
    {
        source = std::make_unique<SpeechSource>(SpeechSource::Services{*settings, authorization, quorin, diagnostics},
                                                transcriberMaker(), [this] { return othersAllowChange; });
        return *source;
    }

    bool othersAllowChange = true;
    std::unique_ptr<SpeechSource> source;
};

// Reports of 0.2, 0.1, 0.5 and 1.5 must show as 0.2, 0.2, 0.5 and 1.0: a lower value keeps the
// highest so far, and a value above one is capped.
TEST_F(SpeechSourceTest, PreparationProgressNeverGoesBackwards)
{
    transcriber->currentState = TranscriberState::modelMissing();
    // This makes the preparation count as a download with a fraction; the next test leaves it
    // alone and sees loading instead.
    transcriber->downloaded = false;
    transcriber->holdPreparations = true;
    auto &speech = makeSource();
    // The task runs up to the held call before it returns, so the state can be checked at once
    // without the event loop.
    auto preparation = speech.prepareModel();
    EXPECT_TRUE(speech.isPreparingModel());
    EXPECT_FALSE(speech.canChange());
    EXPECT_EQ(speech.state(), TranscriberState::downloading(0));

    QList<TranscriberState> published;
    for (double value : {0.2, 0.1, 0.5, 1.5}) {
        transcriber->lastProgress(value);
        // The report has to be settled before the state is read, or the list would show the value
        // before it.
        settle();
        published.append(speech.state());
    }
    EXPECT_EQ(published,
              (QList<TranscriberState>{TranscriberState::downloading(0.2), TranscriberState::downloading(0.2),
                                       TranscriberState::downloading(0.5), TranscriberState::downloading(1.0)}));

    // A second preparation is refused while one runs.
    runBlocking(speech.prepareModel());
    // The refused call finishes normally instead of throwing, so only the engine's call count
    // tells that nothing started.
    EXPECT_EQ(transcriber->prepareCalls, 1);

    transcriber->release();
    runBlocking(preparation);
    EXPECT_FALSE(speech.isPreparingModel());
    EXPECT_EQ(speech.state(), TranscriberState::ready());
    EXPECT_EQ(diagnostics.records.last().fields.value(QStringLiteral("state")), QStringLiteral("ready"));

    // A report arriving after the end changes nothing.
    transcriber->lastProgress(0.7);
    settle();
    EXPECT_EQ(speech.state(), TranscriberState::ready());
}

// With the model on disk there is no fraction to show: the 0.4 report leaves the state at loading
// and sends no signal of its own, which the count of four at the end confirms.
TEST_F(SpeechSourceTest, ModelsOnDiskShowLoadingAndFailuresStayInTheState)
{
    transcriber->currentState = TranscriberState::modelMissing();
    transcriber->holdPreparations = true;
    transcriber->preparedState = TranscriberState::failed(QStringLiteral("The model is damaged."));
    auto &speech = makeSource();
    QSignalSpy changes(&speech, &SpeechSource::changed);
    auto preparation = speech.prepareModel();
    EXPECT_EQ(speech.state(), TranscriberState::loading());
    transcriber->lastProgress(0.4);
    settle();
    EXPECT_EQ(speech.state(), TranscriberState::loading());
    transcriber->release();
    // A failed preparation ends its task normally. Callers learn of the failure from state(), not
    // from an exception.
    EXPECT_NO_THROW(runBlocking(preparation));
    EXPECT_EQ(speech.state(), TranscriberState::failed(QStringLiteral("The model is damaged.")));
    EXPECT_EQ(diagnostics.records.last().fields.value(QStringLiteral("state")),
              QStringLiteral("failed(\"The model is damaged.\")"));
    // Preparing, loading, failed, no longer preparing.
    EXPECT_EQ(changes.size(), 4);
}

// Each entry point refuses in its own way: prepareModel finishes quietly, changeRecognition
// returns false, and the two host calls throw.
TEST_F(SpeechSourceTest, NothingChangesWhileTheRestOfDictationIsBusy)
{
    auto &speech = makeSource();
    othersAllowChange = false;
    EXPECT_FALSE(speech.canChange());
    runBlocking(speech.prepareModel());
    EXPECT_EQ(transcriber->prepareCalls, 0);
    EXPECT_FALSE(speech.isPreparingModel());
    EXPECT_FALSE(speech.changeRecognition(RecognitionMode::Multilingual, std::nullopt));
    EXPECT_THROW(runBlocking(speech.checkSpeechHost(QStringLiteral("/tmp/connection.json"))), QuorinSpeechError);
    EXPECT_THROW(runBlocking(speech.connectSpeechHost(QStringLiteral("/tmp/connection.json"), false)),
                 QuorinSpeechError);
    EXPECT_TRUE(quorin.requests.isEmpty());
    // The one engine is from construction; no refused call made another.
    EXPECT_EQ(made.size(), 1);
}

// The result tells whether the choice is accepted, not whether an engine was built: choosing the
// current mode again returns true and builds nothing.
TEST_F(SpeechSourceTest, ChangingRecognitionRebuildsTheEngineOnlyWhenSomethingChanged)
{
    auto &speech = makeSource();
    QSignalSpy rebuilt(&speech, &SpeechSource::recognitionChanged);
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(speech.changeRecognition(RecognitionMode::Fast, std::nullopt));
    EXPECT_EQ(made.size(), 1);
    // A refused language must leave the mode alone too, so the settings still say Fast although
    // Multilingual was asked for.
    EXPECT_FALSE(speech.changeRecognition(RecognitionMode::Multilingual, QStringLiteral("xx")));
    EXPECT_EQ(settings->recognitionMode(), RecognitionMode::Fast);
    EXPECT_EQ(rebuilt.size(), 0);

    EXPECT_TRUE(speech.changeRecognition(RecognitionMode::Multilingual, QStringLiteral("de")));
    ASSERT_EQ(made.size(), 2);
    // Entry 0 is the engine from construction, entry 1 the rebuilt one, which must get both the
    // new mode and the language.
    EXPECT_EQ(made[1], qMakePair(RecognitionMode::Multilingual, std::optional<QString>(QStringLiteral("de"))));
    EXPECT_EQ(settings->recognitionLanguage(), QStringLiteral("de"));
    EXPECT_EQ(rebuilt.size(), 1);
}

// The setup request goes out under the old epoch and the switch begins a new one, so the first
// client carries `before` and the last client the current epoch, both written in upper case
// without braces.
TEST_F(SpeechSourceTest, ConnectingTheComputeAppSwitchesToSharedSpeechUnderANewEpoch)
{
    auto &speech = makeSource();
    const QUuid before = speech.epoch();
    auto connect = speech.connectSpeechHost(QStringLiteral("/tmp/connection.json"), true);
    runBlocking(connect);

    EXPECT_NE(speech.epoch(), before);
    EXPECT_TRUE(speech.usesSpeechHost());
    EXPECT_EQ(settings->quorinSpeechConnectionID(), QStringLiteral("identity-of-/tmp/connection.json"));
    EXPECT_EQ(quorin.requests,
              (QStringList{QStringLiteral("setup:parakeet-tdt-0.6b-v3-coreml"),
                           QStringLiteral("prepare:parakeet-tdt-0.6b-v3-coreml")}));
    EXPECT_EQ(quorin.transcribersMade, 1);
    EXPECT_EQ(quorin.clients.last()->epoch, speech.epoch().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(quorin.clients[0]->epoch, before.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(transcriber->prepareCalls, 0); // the shared-speech engine was prepared instead
}

// Work begun under one epoch must not take effect after that epoch has ended, neither a connection
// still waiting for its answer nor a client kept from before.
TEST_F(SpeechSourceTest, EpochRaces)
{
    auto &speech = makeSource();
    quorin.holdRequests = true;
    auto connect = speech.connectSpeechHost(QStringLiteral("/tmp/connection.json"), false);
    // Going back to bundled speech while the setup is held makes the coming answer stale:
    // connecting must then fail as Changed and store no path.
    speech.useBundledSpeech();
    quorin.release();
    EXPECT_THROW(
        {
            try {
                runBlocking(connect);
            } catch (const QuorinSpeechError &error) {
                EXPECT_EQ(error.kind(), QuorinSpeechError::Kind::Changed);
                // Thrown again so that the EXPECT_THROW around the block still sees it after the
                // kind was checked.
                throw;
            }
        },
        QuorinSpeechError);
    EXPECT_FALSE(settings->quorinSpeechConnectionPath());
    EXPECT_FALSE(speech.usesSpeechHost());

    // A client built before the epoch ended fails its access check.
    quorin.holdRequests = false;
    runBlocking(speech.connectSpeechHost(QStringLiteral("/tmp/connection.json"), false));
    const auto client = quorin.clients.last();
    // The same client passes here and fails after endEpoch, so the ended epoch is the only
    // difference.
    runBlocking(client->checkAvailability(QStringLiteral("m")));
    speech.endEpoch();
    EXPECT_THROW(runBlocking(client->checkAvailability(QStringLiteral("m"))), QuorinSpeechError);

    authorization.authorized = false;
    EXPECT_THROW(runBlocking(speech.checkSpeechHost(QStringLiteral("/tmp/connection.json"))), QuorinSpeechError);
}

// The connection error arrives with its own type and message, not wrapped in a QuorinSpeechError.
TEST_F(SpeechSourceTest, ConnectionFileErrorsReachTheCaller)
{
    auto &speech = makeSource();
    quorin.connectionError = QuorinComputeConnectionError::notLoopback();
    try {
        runBlocking(speech.checkSpeechHost(QStringLiteral("/tmp/connection.json")));
        ADD_FAILURE() << "no error";
    } catch (const QuorinComputeConnectionError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Vrell connects to quorinDesk only on this Mac."));
    }
}

TEST_F(SpeechSourceTest, AStoredConnectionGivesTheSharedSpeechEngineAtConstruction)
{
    // Both values are stored before makeSource, since the constructor chooses the engine from
    // them; no own engine is made on the way.
    settings->setQuorinSpeechConnectionPath(QStringLiteral("/tmp/connection.json"));
    settings->setQuorinSpeechConnectionID(QStringLiteral("identity"));
    auto &speech = makeSource();
    EXPECT_EQ(quorin.transcribersMade, 1);
    EXPECT_TRUE(made.isEmpty());
    EXPECT_TRUE(speech.usesSpeechHost());
    EXPECT_EQ(speech.state(), TranscriberState::loading());
    EXPECT_EQ(quorin.clients.last()->epoch, speech.epoch().toString(QUuid::WithoutBraces).toUpper());
}

} // namespace
} // namespace vrell::testing
