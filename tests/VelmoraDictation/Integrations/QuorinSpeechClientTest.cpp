/*
 * Tests LoopbackQuorinSpeechClient against FakeQuorinDesk, a local HTTP host that records requests
 * and whose replies can be replaced route by route. The fixture builds clients from the fake's
 * connection file, an access check it can make fail, and the platform's view of who owns a
 * listening port. A run goes through prepare, begin, append with rising sequence numbers, previews
 * and finish or cancel, and the tests spoil the host's reply or the surroundings at each of these
 * steps. They check the Kind of error that results and, where it matters, that no request left the
 * client. The last test forks a process under another user to hold a port.
 */
#include "FakeQuorinDesk.h"
#include "Integrations/LoopbackQuorinSpeechClient.h"
#include "Integrations/QuorinComputeConnection.h"
#include "JsonReader.h"
#include "Platform/LoopbackListeners.h"
#include "Platform/PlatformServices.h"
#include "RunBlocking.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vrell {
namespace {

using testing::FakeQuorinDesk;
using testing::speechFailure;
using Reply = testing::LoopbackHttpServer::Reply;
using Kind = QuorinSpeechError::Kind;

const QString fastModel = QStringLiteral("parakeet-tdt-0.6b-v3-coreml");
const QString multilingualModel = QStringLiteral("openai_whisper-large-v3-v20240930_turbo_632MB");
// Given to each client at construction and expected back in the clientEpoch field of the begin
// request.
const QString epoch = QStringLiteral("0B8E2C9A-4D1F-4E37-9A55-3C2D1E0F9A8B");

// A reply without an announced length and with a status of its own. It lets a test tell whether
// the client looks at the status before it runs into the size limit of the body.
Reply unsizedWithStatus(QByteArray body, int status)
{
    Reply reply = Reply::unsized(std::move(body), "application/json");
    reply.status = status;
    return reply;
}

class QuorinSpeechClientTest : public ::testing::Test {
protected:
    // Builds a client from the fake host's current state, so a client made before a re-export
    // holds the old identity. The identity is read from the fake's real file even when another
    // path is given, which allows a client whose own path does not exist. In calls such as
    // client()->capabilities() the temporary pointer keeps the client alive until the blocking
    // call around it is done.
    std::shared_ptr<LoopbackQuorinSpeechClient> client(QString path = {})
    {
        if (path.isEmpty())
            path = desk.connectionPath();
        const QString identity = QuorinComputeConnection::read(desk.connectionPath()).identity();
        // Counts first and refuses after, so accessChecks includes the checks that failed. The
        // flag is read when the check runs, not when the client is built, so a test may change it
        // in between.
        QuorinSpeech::AccessCheck check = [this]() -> QCoro::Task<void> {
            ++accessChecks;
            if (refuseAccess)
                throw QuorinSpeechError::changed();
            co_return;
        };
        return std::make_shared<LoopbackQuorinSpeechClient>(path, identity, epoch, std::move(check), listeners);
    }

    int requestCount() const { return int(desk.server().requests().size()); }

    // Replaces the fake's own capabilities reply for the requests that follow.
    void serveCapabilities(const QJsonObject &document)
    {
        desk.server().route("GET", QStringLiteral("/v1/speech/capabilities"), Reply::json(document));
    }

    // Declared ahead of the fake host, which is initialised with its path, and so also removed
    // after the host is gone.
    QTemporaryDir folder;
    FakeQuorinDesk desk{folder.path()};
    std::shared_ptr<const LoopbackListeners> listeners = PlatformServices::makeLoopbackListeners();
    bool refuseAccess = false;
    int accessChecks = 0;
};

// Checks the outgoing side: headers and body as the host receives them.
TEST_F(QuorinSpeechClientTest, RequestsCarryTokenClientAndJsonBody)
{
    const auto speech = client();
    runBlocking(speech->prepare(fastModel));
    const QString runID = runBlocking(speech->begin(fastModel, std::nullopt));
    EXPECT_EQ(runID, desk.runID);

    const auto requests = desk.server().requests();
    ASSERT_FALSE(requests.isEmpty());
    // The last request is the one from begin, as prepare ran before it.
    const auto &begin = requests.last();
    EXPECT_EQ(begin.method, "POST");
    EXPECT_TRUE(begin.header("Authorization").startsWith("Bearer tok_"));
    EXPECT_EQ(begin.header("X-Velmora-Quorin-Client"), "vrell-client");
    EXPECT_EQ(begin.header("Content-Type"), "application/json");
    // The first request comes from prepare, which reads the capabilities and sends no body, so it
    // must not claim a content type.
    EXPECT_TRUE(requests.first().header("Content-Type").isEmpty());

    const QJsonObject body = desk.beginBodies().last();
    EXPECT_EQ(body.value(QStringLiteral("modelId")).toString(), fastModel);
    EXPECT_EQ(body.value(QStringLiteral("clientEpoch")).toString(), epoch);
    EXPECT_EQ(body.value(QStringLiteral("sampleRate")).toInt(), 16000);
    // Without a language the field is left out altogether, not sent as null or as empty text. The
    // second begin below shows that it appears once a language is given.
    EXPECT_FALSE(body.contains(QStringLiteral("languageCode")));

    runBlocking(speech->begin(fastModel, QStringLiteral("de")));
    EXPECT_EQ(desk.beginBodies().last().value(QStringLiteral("languageCode")).toString(), QStringLiteral("de"));
}

TEST_F(QuorinSpeechClientTest, StatusAndSizeOfRepliesMapToErrors)
{
    const QByteArray document = QJsonDocument(FakeQuorinDesk::readyCapabilities()).toJson(QJsonDocument::Compact);
    // Fills a valid document with trailing spaces up to exactly the cap. It still parses, so
    // adding one more byte makes the size the sole reason for failure.
    const QByteArray padded = document + QByteArray(LoopbackQuorinSpeechClient::maxReplyBytes - document.size(), ' ');
    struct Case {
        const char *name;
        Reply reply;
        std::optional<Kind> expected;
    };
    // Only 200 is a success; even 201 with a good body is refused. 403 stands apart as Access
    // because it means the host turned the client away. A body over the cap gives Unavailable when
    // its length is announced, but Response when the excess shows up during reading. The redirect
    // to the same path would succeed or loop if it were followed.
    const Case cases[] = {
        {"200", Reply::bytes(document, 200, "application/json"), std::nullopt},
        {"403", Reply::bytes(document, 403, "application/json"), Kind::Access},
        {"500", Reply::bytes(document, 500, "application/json"), Kind::Unavailable},
        {"201", Reply::bytes(document, 201, "application/json"), Kind::Unavailable},
        {"302 to the same path", Reply::redirect("/v1/speech/capabilities"), Kind::Unavailable},
        {"307 elsewhere", Reply::redirect("/v1/speech/elsewhere", 307), Kind::Unavailable},
        {"exactly the cap", Reply::bytes(padded, 200, "application/json"), std::nullopt},
        {"one byte over the cap, announced", Reply::bytes(padded + ' ', 200, "application/json"), Kind::Unavailable},
        {"one byte over the cap, unannounced", Reply::unsized(padded + ' ', "application/json"), Kind::Response},
        // The status decides before the body is read.
        {"500 over the cap, unannounced", unsizedWithStatus(padded + ' ', 500), Kind::Unavailable},
        {"403 over the cap, unannounced", unsizedWithStatus(padded + ' ', 403), Kind::Access},
        {"not HTTP", Reply::raw("SSH-2.0-OpenSSH_9.6\r\n"), Kind::Unavailable},
    };
    for (const Case &testCase : cases) {
        desk.server().route("GET", QStringLiteral("/v1/speech/capabilities"), testCase.reply);
        // Makes a new client for each row, so nothing one reply leaves behind in a client can
        // affect the next.
        EXPECT_EQ(speechFailure(client()->capabilities()), testCase.expected) << testCase.name;
    }
    // Redirects are never followed.
    EXPECT_EQ(desk.requestsWithPath(QStringLiteral("/v1/speech/elsewhere")), 0);
}

// Feeds prepare capability documents that differ from the ready one in a single respect. Problems
// with the protocol or the grant give Access, a host that says why it cannot serve gives
// HostUnavailable with its text, and the other failures give Unavailable.
TEST_F(QuorinSpeechClientTest, CapabilityRulesDecideAccessAvailabilityAndReadiness)
{
    const auto with = [](const QString &key, const QJsonValue &value) {
        QJsonObject document = FakeQuorinDesk::readyCapabilities();
        document.insert(key, value);
        return document;
    };
    // An undefined reason means the field is not set at all, which is a different case from an
    // empty text, though both end as Unavailable.
    const auto unavailableBecause = [&](const QJsonValue &reason) {
        QJsonObject document = with(QStringLiteral("available"), false);
        if (!reason.isUndefined())
            document.insert(QStringLiteral("reason"), reason);
        return document;
    };
    QJsonObject threeModels = FakeQuorinDesk::readyCapabilities();
    QJsonArray models = threeModels.value(QStringLiteral("models")).toArray();
    // Repeats a model that is already listed, so the third entry is well formed and its mere
    // presence breaks the rule.
    models.append(models.first());
    threeModels.insert(QStringLiteral("models"), models);
    const auto grant = [&](const QJsonArray &ids, const QJsonArray &modes) {
        return with(QStringLiteral("grant"),
                    QJsonObject{{QStringLiteral("modelIds"), ids}, {QStringLiteral("modes"), modes}});
    };
    const QJsonArray transcribe{QStringLiteral("transcribe")};
    // Lists a single model, so the row's flags describe the very model that prepare asks for.
    const auto readiness = [&](const QJsonObject &model) { return with(QStringLiteral("models"), QJsonArray{model}); };
    // The character U+00E9 takes two bytes in UTF-8, so 256 of them make 512 bytes. This tells a
    // limit in bytes from one in characters: adding one "x" gives 257 characters but 513 bytes,
    // and that is too long.
    const QString reason512 = QString(256, QChar(0x00E9));

    struct Case {
        const char *name;
        QJsonObject document;
        QString model;
        std::optional<Kind> expected;
        // Set just for rows where the host's own words must reach the error message unchanged. The
        // default lets the other rows leave it out.
        std::optional<QString> hostText = {};
    };
    // A model has to be granted as well as available, and installed as well as ready. A reason
    // that is missing, empty or longer than 512 bytes is not passed on; the error then drops from
    // HostUnavailable to the general Unavailable.
    const Case cases[] = {
        {"ready", FakeQuorinDesk::readyCapabilities(), multilingualModel, std::nullopt},
        {"protocol 2", with(QStringLiteral("protocolVersion"), 2), fastModel, Kind::Access},
        {"three models", threeModels, fastModel, Kind::Access},
        {"unknown granted model", grant({fastModel, QStringLiteral("other")}, transcribe), fastModel, Kind::Access},
        {"second mode", grant({fastModel}, {QStringLiteral("transcribe"), QStringLiteral("translate")}), fastModel,
         Kind::Access},
        {"model not granted even though available", grant({fastModel}, transcribe), multilingualModel, Kind::Access},
        {"reason of 512 bytes", unavailableBecause(reason512), fastModel, Kind::HostUnavailable, reason512},
        {"reason of 513 bytes", unavailableBecause(reason512 + QLatin1Char('x')), fastModel, Kind::Unavailable},
        {"empty reason", unavailableBecause(QString()), fastModel, Kind::Unavailable},
        {"no reason", unavailableBecause(QJsonValue::Undefined), fastModel, Kind::Unavailable},
        {"ready missing", readiness({{QStringLiteral("id"), fastModel}, {QStringLiteral("installed"), true}}),
         fastModel, Kind::Unavailable},
        {"not installed",
         readiness({{QStringLiteral("id"), fastModel},
                    {QStringLiteral("installed"), false},
                    {QStringLiteral("ready"), true}}),
         fastModel, Kind::Unavailable},
    };
    for (const Case &testCase : cases) {
        serveCapabilities(testCase.document);
        try {
            runBlocking(client()->prepare(testCase.model));
            // Reached when prepare returned normally, which is right only for a row that expects
            // no error. Without this line a refusal that stopped happening would go unnoticed.
            EXPECT_FALSE(testCase.expected) << testCase.name;
        } catch (const QuorinSpeechError &error) {
            EXPECT_EQ(error.kind(), testCase.expected) << testCase.name;
            if (testCase.hostText) {
                EXPECT_EQ(error.message(), *testCase.hostText) << testCase.name;
            }
        }
    }
}

// The client is tied to the identity it was built with. It must notice a new export both before it
// sends anything and after a reply has come in.
TEST_F(QuorinSpeechClientTest, ReexportBeforeOrDuringARequestIsChanged)
{
    const auto speech = client();
    desk.reexport();
    EXPECT_EQ(speechFailure(speech->capabilities()), Kind::Changed);
    // The stale identity is found from the connection file, so the host gets no request.
    EXPECT_EQ(requestCount(), 0);

    const auto second = client();
    // Re-exports from inside the handler, while the request is under way. The reply itself is
    // good, so Changed can come only from looking at the connection again afterwards.
    desk.server().route("GET", QStringLiteral("/v1/speech/capabilities"), [this](const auto &) {
        desk.reexport();
        return Reply::json(FakeQuorinDesk::readyCapabilities());
    });
    EXPECT_EQ(speechFailure(second->capabilities()), Kind::Changed);
    // Counts over the whole test: none from the first client and one from the second, which was
    // built after the first re-export and so was allowed to send.
    EXPECT_EQ(requestCount(), 1);
}

TEST_F(QuorinSpeechClientTest, RefusedAccessStopsRequestsButNotCancel)
{
    refuseAccess = true;
    // The access check comes before the connection file is read.
    EXPECT_EQ(speechFailure(client(folder.filePath(QStringLiteral("gone.json")))->capabilities()), Kind::Changed);
    EXPECT_EQ(requestCount(), 0);

    // Cancel goes through although access is refused, so a run that is still going on the host can
    // be stopped after access is withdrawn.
    runBlocking(client()->cancel(desk.runID));
    EXPECT_EQ(desk.cancels(), 1);
}

// Bad samples must be caught in the client, before the access check and before any request; the
// good chunks then show that the limits themselves are allowed.
TEST_F(QuorinSpeechClientTest, AudioChunksAreCheckedBeforeSending)
{
    const auto speech = client();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // An empty chunk, one sample over 65,536, and values that are not finite or lie outside -1 to
    // 1. NaN needs a check of its own kind, because it compares false with both bounds and would
    // slip through a plain "less than or greater than" test.
    const std::vector<std::vector<float>> refused{
        {}, std::vector<float>(65537, 0.0f), {0.5f, nan}, {infinity}, {1.0001f}};
    for (const auto &samples : refused)
        EXPECT_EQ(speechFailure(speech->append(samples, desk.runID, 0, {})), Kind::Audio);
    EXPECT_EQ(requestCount(), 0);
    EXPECT_EQ(accessChecks, 0);

    // Exactly 65,536 samples at -1.0, the largest chunk at the lower bound. The next chunk holds
    // both bounds.
    runBlocking(speech->append(std::vector<float>(65536, -1.0f), desk.runID, 0, {}));
    runBlocking(speech->append({1.0f, -1.0f}, desk.runID, 1, {}));
    ASSERT_EQ(desk.chunks().size(), 2);
    EXPECT_EQ(desk.chunks()[0].samples, 65536);
    EXPECT_EQ(desk.chunks()[1].sequence, 1);
    // The received samples are the chunks joined in order: the front comes from the first chunk,
    // and the back is the second value of the second chunk.
    EXPECT_EQ(desk.receivedSamples().front(), -1.0f);
    EXPECT_EQ(desk.receivedSamples().back(), -1.0f);

    // Answers chunk 2 with sequence 7. The reply has to repeat the number that was sent, or the
    // client cannot tell that the host took this chunk.
    desk.server().route("POST", QStringLiteral("/v1/speech/runs/%1/audio").arg(desk.runID),
                        Reply::json(QJsonObject{{QStringLiteral("sequence"), 7}}));
    EXPECT_EQ(speechFailure(speech->append({0.1f}, desk.runID, 2, {})), Kind::Response);
}

// The id in the reply becomes part of later request paths, so it must be a UUID, and the reply
// must confirm the requested model and a run that is ready.
TEST_F(QuorinSpeechClientTest, BeginRepliesMustNameAReadyRunOfTheModel)
{
    struct Case {
        const char *name;
        QString id;
        QString model;
        QString state;
        std::optional<Kind> expected;
    };
    const QString upper = QStringLiteral("6F1C1D5E-93B4-4C8A-9E1A-2B5C7D9E0F11");
    const Case cases[] = {
        {"upper-case UUID", upper, fastModel, QStringLiteral("ready"), std::nullopt},
        {"lower-case UUID", upper.toLower(), fastModel, QStringLiteral("ready"), std::nullopt},
        {"not a UUID", QStringLiteral("run-1"), fastModel, QStringLiteral("ready"), Kind::Response},
        {"other model", upper, multilingualModel, QStringLiteral("ready"), Kind::Response},
        {"not ready", upper, fastModel, QStringLiteral("queued"), Kind::Response},
    };
    for (const Case &testCase : cases) {
        desk.server().route("POST", QStringLiteral("/v1/speech/runs"),
                            Reply::json(QJsonObject{{QStringLiteral("id"), testCase.id},
                                                    {QStringLiteral("modelId"), testCase.model},
                                                    {QStringLiteral("state"), testCase.state}}));
        try {
            // The accepted id comes back in the letter case the host used, so both UUID rows
            // compare with the exact text that was sent. For refused rows begin throws before this
            // comparison is made.
            EXPECT_EQ(runBlocking(client()->begin(fastModel, std::nullopt)), testCase.id) << testCase.name;
            EXPECT_FALSE(testCase.expected) << testCase.name;
        } catch (const QuorinSpeechError &error) {
            EXPECT_EQ(error.kind(), testCase.expected) << testCase.name;
        }
    }
}

TEST_F(QuorinSpeechClientTest, FinishRepliesMustBeSound)
{
    // Starts from sound values and lets a case spoil one of them. The rest, such as a confidence
    // of 0.5, are within bounds, so the argument under test decides.
    const auto transcriptWith = [](double duration, double end, const QString &granularity, qsizetype segments = 1,
                                   double start = 0) {
        Transcription transcription;
        transcription.text = QStringLiteral("text");
        transcription.confidence = 0.5f;
        transcription.audioDuration = duration;
        transcription.processingTime = 0.2;
        for (qsizetype index = 0; index < segments; ++index)
            transcription.segments.append({QStringLiteral("w"), start, end, granularity});
        return transcription.toJson();
    };
    // Takes a sound transcript as JSON and overwrites a field there, which gives a reply that the
    // helper's arguments do not cover.
    QJsonObject confidenceTooHigh = transcriptWith(1, 1, QStringLiteral("word"));
    confidenceTooHigh.insert(QStringLiteral("confidence"), 1.5);
    QJsonObject negativeProcessing = transcriptWith(1, 1, QStringLiteral("word"));
    negativeProcessing.insert(QStringLiteral("processingTime"), -0.1);
    struct Case {
        const char *name;
        QJsonObject reply;
        std::optional<Kind> expected;
    };
    // The bounds are separate: audio may last up to 600 s and a segment may end at up to 610 s.
    // The end is not measured against the reported duration, since 610 passes with audio of 1 s.
    // In "start after end" the segment runs from 2 to 1.
    const Case cases[] = {
        {"600 s", transcriptWith(600, 1, QStringLiteral("word")), std::nullopt},
        {"600.5 s", transcriptWith(600.5, 1, QStringLiteral("word")), Kind::Response},
        {"segment ends at 610", transcriptWith(1, 610, QStringLiteral("segment")), std::nullopt},
        {"segment ends at 610.5", transcriptWith(1, 610.5, QStringLiteral("segment")), Kind::Response},
        {"start after end", transcriptWith(1, 1, QStringLiteral("word"), 1, 2), Kind::Response},
        {"other granularity", transcriptWith(1, 1, QStringLiteral("line")), Kind::Response},
        {"confidence 1.5", confidenceTooHigh, Kind::Response},
        {"negative processing time", negativeProcessing, Kind::Response},
    };
    for (const Case &testCase : cases) {
        desk.server().route(
            "POST", QStringLiteral("/v1/speech/runs/%1/finish").arg(desk.runID),
            Reply::bytes(QJsonDocument(testCase.reply).toJson(QJsonDocument::Compact), 200, "application/json"));
        EXPECT_EQ(speechFailure(client()->finish(desk.runID, {})), testCase.expected) << testCase.name;
    }
}

// Calls the rule directly, without a host, so that the number of segments is tested apart from the
// size limit on replies.
TEST(QuorinSpeechTranscriptionRulesTest, AtMostTenThousandSegments)
{
    Transcription transcription;
    transcription.confidence = 1;
    // Segments from 0 to 0 are sound, since a start equal to the end is allowed. That makes 10,000
    // equal entries pass and leaves the 10,001st as the reason for the failure.
    transcription.segments.fill({QStringLiteral("w"), 0, 0, QStringLiteral("word")}, 10000);
    EXPECT_NO_THROW(LoopbackQuorinSpeechClient::requireSound(transcription));
    transcription.segments.append(transcription.segments.first());
    EXPECT_THROW(LoopbackQuorinSpeechClient::requireSound(transcription), QuorinSpeechError);
}

TEST_F(QuorinSpeechClientTest, PreviewsDeliverTranscriptsInOrderUntilTheRunEnds)
{
    // Ends each event with CRLF and one more LF, so the reader has to drop a trailing CR and skip
    // the empty line that follows.
    const auto line = [this](qint64 id, const QString &type, const QString &run = {}) {
        QJsonObject event{{QStringLiteral("id"), id},
                          {QStringLiteral("runId"), run.isEmpty() ? desk.runID : run},
                          {QStringLiteral("type"), type}};
        // Puts the id into the volatile text, so the list of delivered texts shows which events
        // came through and in what order.
        if (type == QLatin1String("transcript")) {
            event.insert(QStringLiteral("confirmed"), QStringLiteral("hello"));
            event.insert(QStringLiteral("volatile"), QStringLiteral("wor%1").arg(id));
        }
        return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\r\n\n";
    };
    // An event line padded with white space to `size` bytes before its LF.
    const auto lineOfSize = [&line](qsizetype size) {
        // Cuts off the three characters CR, LF, LF before padding. The size therefore counts the
        // line without its final LF, and the spaces fall after the closing brace, where JSON
        // permits them.
        QByteArray event = line(7, QStringLiteral("transcript")).chopped(3);
        return event + QByteArray(size - event.size(), ' ') + "\n";
    };
    // Looks like a transcript but lacks both text fields, so there is nothing to deliver from it.
    const QByteArray partial = "data: {\"id\":9,\"runId\":\"" + desk.runID.toUtf8() + "\",\"type\":\"transcript\"}\n";
    struct Case {
        const char *name;
        QByteArray stream;
        QStringList delivered;
        std::optional<Kind> expected;
    };
    // Ids must rise from above 0 but may leave gaps. In the second row 1 is delivered, 4 is no
    // transcript, 9 has no text, 12 is delivered, and the unfinished last line is dropped without
    // an error. In the first row event 3 comes after "completed" and is ignored. A line may hold
    // 262,143 bytes before its LF; with 262,144 it is refused, even though the event in it is
    // valid.
    const Case cases[] = {
        {"completed",
         ": comment\n" + line(1, QStringLiteral("transcript")) + line(2, QStringLiteral("completed"))
             + line(3, QStringLiteral("transcript")),
         {QStringLiteral("wor1")},
         std::nullopt},
        {"closed without completion",
         line(1, QStringLiteral("transcript")) + line(4, QStringLiteral("progress")) + partial
             + line(12, QStringLiteral("transcript")) + "data: {\"id\":",
         {QStringLiteral("wor1"), QStringLiteral("wor12")},
         std::nullopt},
        {"repeated id",
         line(1, QStringLiteral("transcript")) + line(1, QStringLiteral("transcript")),
         {QStringLiteral("wor1")},
         Kind::Changed},
        {"lower id",
         line(5, QStringLiteral("transcript")) + line(4, QStringLiteral("transcript")),
         {QStringLiteral("wor5")},
         Kind::Changed},
        {"starts at 0", line(0, QStringLiteral("transcript")), {}, Kind::Changed},
        {"other run", line(1, QStringLiteral("transcript"), QStringLiteral("another")), {}, Kind::Changed},
        {"line of the limit", "data: " + QByteArray(262144, 'x') + "\n", {}, Kind::Response},
        {"line of exactly 262,144 bytes", lineOfSize(262144), {}, Kind::Response},
        {"longest line", lineOfSize(262143), {QStringLiteral("wor7")}, std::nullopt},
    };
    for (const Case &testCase : cases) {
        desk.events = testCase.stream;
        QStringList delivered;
        // Collects the texts in order of arrival. It refers to a local list, which works because
        // previews has finished before the list is compared.
        const auto update = [&delivered](LiveTranscript preview) {
            EXPECT_EQ(preview.confirmed, QStringLiteral("hello"));
            delivered.append(preview.volatileText);
        };
        EXPECT_EQ(speechFailure(client()->previews(desk.runID, update, {})), testCase.expected) << testCase.name;
        // Checked for failing rows too: what was delivered before the fault stays delivered, as
        // "wor5" does when a lower id follows it.
        EXPECT_EQ(delivered, testCase.delivered) << testCase.name;
    }
}

// The stream is valid for the current run and would yield one transcript under a 200 status, so a
// count above zero would mean the body was read in spite of the status.
TEST_F(QuorinSpeechClientTest, PreviewsAreReadOnlyFromA200Reply)
{
    const QString path = QStringLiteral("/v1/speech/runs/%1/events").arg(desk.runID);
    const QByteArray event = "data: {\"id\":1,\"runId\":\"" + desk.runID.toUtf8()
        + "\",\"type\":\"transcript\",\"confirmed\":\"a\",\"volatile\":\"b\"}\n";
    struct Case {
        const char *name;
        Reply reply;
    };
    // Unlike the calls with a JSON reply, previews answers even a 403 with Unavailable and not
    // Access. The last row sends the event with no status line before it.
    const Case cases[] = {
        {"201", unsizedWithStatus(event, 201)},
        {"403", unsizedWithStatus(event, 403)},
        {"not HTTP", Reply::raw(event)},
    };
    for (const Case &testCase : cases) {
        desk.server().route("GET", path, testCase.reply);
        int delivered = 0;
        EXPECT_EQ(speechFailure(client()->previews(desk.runID, [&delivered](LiveTranscript) { ++delivered; }, {})),
                  Kind::Unavailable)
            << testCase.name;
        EXPECT_EQ(delivered, 0) << testCase.name;
    }
}

// HTTP/1.0 lets the close end a reply that announced no length, so a reply
// the host cut short arrives as if complete: the client's own error names
// it, never the JSON reader's words.
TEST_F(QuorinSpeechClientTest, AReplyCutShortIsTheHostsFailureToAnswer)
{
    // Returns the error's text, because two error types could carry different words for the same
    // fault. Empty text means nothing was thrown, and that does not equal the expected message
    // either.
    const auto failure = [](auto task) -> std::string {
        try {
            runBlocking(std::move(task));
        } catch (const std::exception &error) {
            return error.what();
        }
        return {};
    };
    const std::string cutShort = QuorinSpeechError::response().what();
    // The body is a lone opening brace with no Content-Length, so the reply ends properly as HTTP
    // but not as JSON.
    const Reply cut = Reply::raw("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{");
    const QString runs = QStringLiteral("/v1/speech/runs");
    const QString audio = QStringLiteral("/v1/speech/runs/%1/audio").arg(desk.runID);
    const QString finish = QStringLiteral("/v1/speech/runs/%1/finish").arg(desk.runID);
    // The same client makes all four calls, so a broken reply to one must not stop the next from
    // being sent.
    const auto speech = client();

    desk.server().route("POST", runs, cut);
    EXPECT_EQ(failure(speech->begin(fastModel, std::nullopt)), cutShort);
    desk.server().route("POST", audio, cut);
    EXPECT_EQ(failure(speech->append(std::vector<float>(160, 0.25f), desk.runID, 0, {})), cutShort);
    desk.server().route("POST", finish, cut);
    EXPECT_EQ(failure(speech->finish(desk.runID, {})), cutShort);
    desk.server().route("GET", QStringLiteral("/v1/speech/capabilities"), cut);
    EXPECT_EQ(failure(speech->capabilities()), cutShort);
}

// Qt's network access sends a request again when the connection closes
// before a reply; an audio chunk must never reach the host twice.
TEST_F(QuorinSpeechClientTest, ARequestIsSentOnceWhenThePeerClosesWithoutAReply)
{
    const QString audio = QStringLiteral("/v1/speech/runs/%1/audio").arg(desk.runID);
    const QString capabilities = QStringLiteral("/v1/speech/capabilities");
    // An empty raw reply closes the connection without a single byte, the situation in which a
    // transport might try again by itself.
    desk.server().route("POST", audio, Reply::raw({}));
    desk.server().route("GET", capabilities, Reply::raw({}));
    const auto speech = client();
    // True just for an HttpError of Kind Network. A normal return gives false, and an error of the
    // client's own type escapes and fails the test.
    const auto transportFailure = [](auto task) {
        try {
            runBlocking(std::move(task));
        } catch (const HttpError &error) {
            return error.kind() == HttpError::Kind::Network;
        }
        return false;
    };
    EXPECT_TRUE(transportFailure(speech->append(std::vector<float>(160, 0.25f), desk.runID, 0, {})));
    // The fake host counts what reached it, so this catches a repeat that the caller would not
    // see. The GET below is held to the same rule, although repeating it would do no harm to a
    // run.
    EXPECT_EQ(desk.requestsWithPath(audio), 1);
    EXPECT_TRUE(transportFailure(speech->capabilities()));
    EXPECT_EQ(desk.requestsWithPath(capabilities), 1);
}

// Cancel returns nothing and has no error to report. It must stay quiet when the host answers 500
// and also when the connection has changed since the client was made.
TEST_F(QuorinSpeechClientTest, CancelToAHostThatIsDownReturnsQuietly)
{
    const auto speech = client();
    desk.server().route("POST", QStringLiteral("/v1/speech/runs/%1/cancel").arg(desk.runID), Reply::bytes("oops", 500));
    runBlocking(speech->cancel(desk.runID));
    desk.reexport();
    runBlocking(speech->cancel(desk.runID));
}

// A process of another user listening on a loopback port, as if it had
// taken quorinDesk's port while quorinDesk was down. Tells afterwards whether
// anyone connected.
class ForeignListener {
public:
    // Starts the child and waits until it listens. One pipe carries the port and later the answer
    // from child to parent, the other carries the question from parent to child. The parent closes
    // its copies of the child's ends; if the child gives up early, the read below then sees the
    // end of the pipe and throws instead of waiting.
    ForeignListener()
    {
        int ports[2];
        int asks[2];
        if (::pipe(ports) != 0 || ::pipe(asks) != 0)
            throw std::runtime_error("pipe");
        // The child leaves through _exit on each path, so it does not return into the test runner
        // or run the parent's exit handlers a second time.
        m_child = ::fork();
        if (m_child == 0) {
            // The socket belongs to whoever creates it.
            if (::setuid(65534) != 0)
                ::_exit(1);
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            // Zero-initialised, so the port is 0 and the system picks a free one at bind.
            // getsockname then reads back which one it was.
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (::bind(server, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(server, 8) != 0
                || ::getsockname(server, reinterpret_cast<sockaddr *>(&address), &length))
                ::_exit(1);
            // The port is held in network byte order; it is converted before being sent, so the
            // parent can use it as a plain number.
            const quint16 port = ntohs(address.sin_port);
            if (::write(ports[1], &port, sizeof port) != sizeof port)
                ::_exit(1);
            char ask = 0;
            // Blocks until the parent asks, which keeps the socket listening for as long as the
            // test makes its requests.
            if (::read(asks[0], &ask, 1) != 1)
                ::_exit(1);
            // A connection that was set up but not accepted makes a listening socket readable.
            // With a timeout of 0, poll reports whether one is waiting at this moment, and the
            // child need not accept anything.
            pollfd waiting{server, POLLIN, 0};
            const char connected = ::poll(&waiting, 1, 0) > 0 ? 1 : 0;
            ::_exit(::write(ports[1], &connected, 1) == 1 ? 0 : 1);
        }
        ::close(asks[0]);
        ::close(ports[1]);
        m_ports = ports[0];
        m_asks = asks[1];
        if (::read(m_ports, &m_port, sizeof m_port) != sizeof m_port)
            throw std::runtime_error("the listener did not start");
    }
    ~ForeignListener()
    {
        ::close(m_ports);
        ::close(m_asks);
        ::waitpid(m_child, nullptr, 0);
    }

    quint16 port() const { return m_port; }
    // Ask after the last request, since the answer describes the moment of asking. It can be asked
    // once per listener, because the child exits after it has answered.
    bool wasConnected()
    {
        const char ask = 1;
        char connected = 0;
        if (::write(m_asks, &ask, 1) != 1 || ::read(m_ports, &connected, 1) != 1)
            throw std::runtime_error("the listener did not answer");
        return connected == 1;
    }

private:
    pid_t m_child = -1;
    int m_ports = -1;
    int m_asks = -1;
    quint16 m_port = 0;
};

// Points the discovery file at a port held by another user and checks that requests, the event
// stream and cancel all keep away from it.
TEST_F(QuorinSpeechClientTest, TokenIsNeverSentToAPortOfAnotherUser)
{
    // Switching to another user needs root, so without it the test is skipped and not counted as
    // passed.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    ForeignListener foreign;
    // Checks the lookup in both directions, so the refusals further down cannot be put down to a
    // lookup that disowns each port it is asked about.
    EXPECT_FALSE(listeners->ownedByCurrentUser(foreign.port()));
    EXPECT_TRUE(listeners->ownedByCurrentUser(desk.server().port()));

    // Has the form of a normal discovery document on the loopback address; what is wrong is who
    // owns the port.
    const QJsonObject discovery{{QStringLiteral("version"), 1},
                                {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1").arg(foreign.port())}};
    QFile file(desk.discoveryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(discovery).toJson());
    file.close();

    const auto speech = client();
    EXPECT_EQ(speechFailure(speech->capabilities()), Kind::Unavailable);
    EXPECT_EQ(speechFailure(speech->previews(desk.runID, [](LiveTranscript) {}, {})), Kind::Unavailable);
    // Cancel skips the access check, but it must not skip the check of the port's owner. It hides
    // its errors, so the listener has to tell whether it connected.
    runBlocking(speech->cancel(desk.runID));
    // Stronger than looking for the token: not even a connection was opened, so nothing at all was
    // sent to the other user's process.
    EXPECT_FALSE(foreign.wasConnected());
}

} // namespace
} // namespace vrell
