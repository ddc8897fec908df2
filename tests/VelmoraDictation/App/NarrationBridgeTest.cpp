/*
 * Runs Osmet narrations through a real local socket into a dictation controller with fake audio
 * and a fake transcriber, and checks the lines a companion gets back. The fixture builds the
 * controller first and then the bridge that reaches it through callbacks, and takes them down in
 * the opposite order. Test clients send requests with an id and read replies and events from one
 * stream, so the order of lines is part of what is checked. A separate test covers a bridge that
 * refuses to start because of its socket folder's permissions.
 */
#include "App/ControllerDictation.h"
#include "App/OsmetCompanionBridge.h"
#include "BridgeTestClient.h"
#include "DictationControllerFixture.h"
#include "Osmet/OsmetBridgeTransport.h"
#include "Osmet/OsmetNarration.h"
#include "Platform/PlatformServices.h"
#include "ScopedEnvironment.h"
#include "UuidText.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

// The companion's whole road: a real socket, the server with its peer check,
// the router and a dictation controller whose narrations record on its own
// recorder and transcribe with its engine.
class NarrationOverTheBridge : public DictationControllerTest {
public:
    void SetUp() override
    {
        DictationControllerTest::SetUp();
        // Set before the bridge starts, since the socket's folder is derived from this variable;
        // the test then has a folder of its own.
        m_environment.set("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        transcriber->result.text = QStringLiteral("over the bridge");
        // The segment runs from 0.2 to 0.8 seconds, counted from the start of the audio; the
        // bridge has to turn that into host time.
        transcriber->result.segments = {{QStringLiteral("over the bridge"), 0.2, 0.8, QStringLiteral("segment")}};

        DictationPlatform desktop = platform();
        // Every event is also noted here, also those sent after the
        // connection that started the narration has gone.
        desktop.makeNarration = [this](OsmetNarrationSetup setup) {
            // The capture takes the original callback before the assignment replaces it, so the
            // wrapper forwards to the real one and does not call itself.
            setup.event = [this, forward = setup.event](const QVariantMap &event) {
                narrationEvents.append(event);
                forward(event);
            };
            // The narration runs on the fixture's clock, so times the test reads from it can be
            // compared with those in the events.
            return std::make_unique<OsmetNarration>(std::move(setup), hostClock);
        };
        dictation = std::make_unique<ControllerDictation>(
            *settings, *history, std::move(desktop), [this] { return authorization.isAuthorized(); },
            transcriberMaker());
        // The expected peer is this test program itself, so that the clients created by the tests
        // pass the identity check.
        bridge = std::make_unique<OsmetCompanionBridge>(
            permissions, [] { return PlatformServices::makePeerIdentity(thisExecutableIdentity()); });
        // Controller and account are handed over as callbacks, so the bridge asks for them when
        // needed instead of holding copies.
        ASSERT_TRUE(bridge->start([this]() -> AccountDictation & { return *dictation; }, [this] { return account; },
                                  diagnostics));
    }

    void TearDown() override
    {
        // The bridge's callback dereferences `dictation`, so the bridge must be gone before the
        // controller, and the controller before the base fixture whose settings and history it
        // uses.
        bridge.reset();
        dictation.reset();
        DictationControllerTest::TearDown();
    }

    // Replies and events up to and including the reply to `id`.
    QList<QJsonObject> until(BridgeTestClient &client, const QString &id)
    {
        // Reading consumes lines, so whatever follows the wanted reply stays for the next read.
        // Events without an id compare as an empty string and are collected on the way. If the
        // stream dries up, the lines so far are returned and the caller's comparison fails.
        QList<QJsonObject> lines;
        while (const auto line = client.nextReply()) {
            lines.append(*line);
            if (line->value(QStringLiteral("id")).toString() == id)
                break;
        }
        return lines;
    }
    static QStringList names(const QList<QJsonObject> &lines)
    {
        // Reduces each line to its event name, or "reply" when it has none, so that a whole
        // exchange can be compared as one list.
        QStringList result;
        for (const QJsonObject &line : lines)
            result.append(line.contains(QStringLiteral("event")) ? line.value(QStringLiteral("event")).toString()
                                                                 : QStringLiteral("reply"));
        return result;
    }
    QJsonObject session(const QString &id) const
    {
        return {{QStringLiteral("sessionId"), id}, {QStringLiteral("accountId"), QStringLiteral("user-1")}};
    }

    std::optional<QString> account = QStringLiteral("user-1");
    std::unique_ptr<ControllerDictation> dictation;
    std::unique_ptr<OsmetCompanionBridge> bridge;
    MonotonicNarrationClock hostClock;
    // Outlives the client connections, which makes it the place to look for events sent after a
    // client has gone.
    QList<QVariantMap> narrationEvents;

private:
    QTemporaryDir m_runtime;
    ScopedEnvironment m_environment;
};

TEST_F(NarrationOverTheBridge, ANarrationFromStatusToItsSegments)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    BridgeTestClient companion;
    companion.send(bridgeRequest(QStringLiteral("1"), QStringLiteral("status")));
    const auto status = companion.nextReply();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->value(QStringLiteral("result")).toObject().value(QStringLiteral("state")).toString(),
              QStringLiteral("idle"));

    companion.send(bridgeRequest(QStringLiteral("2"), QStringLiteral("start"), session(id)));
    // The "started" event comes before the reply to the request that caused it.
    EXPECT_EQ(names(until(companion, QStringLiteral("2"))), (QStringList{"started", "reply"}));
    EXPECT_EQ(indicator.last(), QStringLiteral("osmet"));
    // The buffer's time is taken here and delivered with the samples, so the event must report
    // exactly this value and not the time at which it was handled.
    const double firstBuffer = hostClock.now();
    audio.deliver(std::vector<float>(16000, 0.1f), firstBuffer);
    const auto audioStarted = companion.nextReply();
    ASSERT_TRUE(audioStarted);
    EXPECT_EQ(audioStarted->value(QStringLiteral("event")).toString(), QStringLiteral("audioStarted"));
    EXPECT_DOUBLE_EQ(audioStarted->value(QStringLiteral("startHostTimeSeconds")).toDouble(), firstBuffer);

    companion.send(bridgeRequest(QStringLiteral("3"), QStringLiteral("finish"), {{QStringLiteral("sessionId"), id}}));
    QList<QJsonObject> lines = until(companion, QStringLiteral("3"));
    // The reply to "finish" does not end the session: the segment and "finished" follow once
    // transcription is done, so reading goes on. last() is invalid on an empty list, hence the
    // first condition.
    while (lines.isEmpty() || lines.last().value(QStringLiteral("event")) != QStringLiteral("finished")) {
        const auto line = companion.nextReply();
        ASSERT_TRUE(line);
        lines.append(*line);
    }
    EXPECT_EQ(names(lines), (QStringList{"captureStopped", "reply", "segment", "finished"}));
    const QJsonObject segment = lines[2].value(QStringLiteral("segment")).toObject();
    EXPECT_EQ(segment.value(QStringLiteral("text")).toString(), QStringLiteral("over the bridge"));
    // The id was sent in lower case and comes back in upper case, followed by the segment's index,
    // "-0" for the first.
    EXPECT_EQ(segment.value(QStringLiteral("id")).toString(), id.toUpper() + QStringLiteral("-0"));
    // Host time is the first buffer's time plus the offset within the audio, here firstBuffer +
    // 0.2.
    EXPECT_DOUBLE_EQ(segment.value(QStringLiteral("startHostTimeSeconds")).toDouble(), firstBuffer + 0.2);
    EXPECT_EQ(lines[3].value(QStringLiteral("segmentCount")).toInt(), 1);

    // Nothing reached other applications.
    EXPECT_TRUE(poster.keystrokes.isEmpty());
    EXPECT_TRUE(poster.texts.isEmpty());
    EXPECT_EQ(indicator.last(), QStringLiteral("hide"));
}

TEST_F(NarrationOverTheBridge, OnlyTheStartingConnectionDrivesItAndItsDisconnectionEndsIt)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Held by pointer so that the connection can be closed in the middle of the test.
    auto companion = std::make_unique<BridgeTestClient>();
    companion->send(bridgeRequest(QStringLiteral("1"), QStringLiteral("start"), session(id)));
    EXPECT_EQ(names(until(*companion, QStringLiteral("1"))), (QStringList{"started", "reply"}));

    // Served once the first connection has gone.
    BridgeTestClient intruder;
    // The request names the right session, so the refusal can rest only on the connection it came
    // through.
    intruder.send(bridgeRequest(QStringLiteral("2"), QStringLiteral("pause"), {{QStringLiteral("sessionId"), id}}));
    companion.reset();
    const auto refused = intruder.nextReply();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString(),
              QStringLiteral("session_not_owned"));
    ASSERT_NE(dictation->osmetNarration(), nullptr);
    // The cancelled narration is still held by the controller, so its final state can be read.
    EXPECT_EQ(dictation->osmetNarration()->state(), OsmetNarrationState::Cancelled);
    ASSERT_FALSE(narrationEvents.isEmpty());
    EXPECT_EQ(narrationEvents.last().value(QStringLiteral("event")).toString(), QStringLiteral("cancelled"));
    EXPECT_EQ(narrationEvents.last().value(QStringLiteral("reason")).toString(), QStringLiteral("osmet_disconnected"));
    // Cancelling also frees the controller: no narration is active and the indicator is hidden.
    EXPECT_EQ(dictation->narration(), NarrationActivity::none);
    EXPECT_EQ(indicator.last(), QStringLiteral("hide"));
}

TEST(CompanionBridgeStart, AnUnsafeSocketFolderLeavesTheApplicationWithoutTheBridge)
{
    QTemporaryDir runtime;
    ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    ASSERT_TRUE(QDir(runtime.path()).mkdir(QStringLiteral("velmora-vrell-osmet")));
    // Group read and execute rights are added to the owner's; with them on the folder, start()
    // must return false.
    QFile::setPermissions(OsmetBridgeTransport::directory(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    FakePrivacyProbe privacy;
    Permissions permissions(privacy);
    MemoryDiagnostics diagnostics;
    OsmetCompanionBridge bridge(permissions);
    // The callback aborts the program, which shows that a refused start never asks for the
    // dictation controller.
    EXPECT_FALSE(bridge.start([]() -> AccountDictation & { std::abort(); }, [] { return std::nullopt; }, diagnostics));
    EXPECT_FALSE(QFile::exists(OsmetBridgeTransport::socketPath()));
}

} // namespace
} // namespace vrell::testing
