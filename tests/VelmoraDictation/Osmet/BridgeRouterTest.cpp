/*
 * Sends bridge requests to the router as separate connections would and checks the replies, the
 * events and who owns a narration. A request goes through ask() to the router, which reaches a
 * real OsmetNarration by way of FakeNarrationControl; the recorder, transcriber and clock beneath
 * it are fakes. Replies and narration events arrive in the same ordered list of the requesting
 * Peer. The router reads the account, the microphone state and the narration through callbacks
 * into the fixture, so a test changes those fields between requests to play a sign-out or a
 * refusal. Time and deferred work move when a test advances the clock.
 */
#include "FakeNarrationClock.h"
#include "FakeOsmetAudioCapture.h"
#include "FakeTranscriber.h"
#include "NarrationEventLog.h"
#include "Osmet/OsmetBridgeRouter.h"
#include "Osmet/OsmetNarration.h"
#include "Osmet/OsmetNarrationControl.h"

#include <QJsonObject>
#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::FakeNarrationClock;
using vrell::testing::FakeOsmetAudioCapture;
using vrell::testing::FakeTranscriber;
using vrell::testing::NarrationEventLog;

namespace {

// Test double of the dictation controller's narration hooks: real
// narrations over a fake recorder and engine, refused with a set code.
class FakeNarrationControl final : public OsmetNarrationControl {
public:
    // Prepares one recognized word as the engine's answer, so a stretch with audio yields a single
    // segment. The clock is held by reference and must outlive this object.
    explicit FakeNarrationControl(NarrationClock &clock)
        : m_clock(clock)
    {
        transcriber->result.text = QStringLiteral("hello");
        transcriber->result.segments = {{QStringLiteral("hello"), 0.1, 0.5, QStringLiteral("word")}};
    }

    // Null until the first accepted start. An ended narration is still returned, which is how
    // status can report finished, failed or cancelled.
    OsmetNarrationSession *narration() const override { return current.get(); }
    void startNarration(const QUuid &id, std::function<void(const QVariantMap &)> event) override
    {
        // Refusing comes before the current narration is touched, so a refused start leaves no
        // trace of a session.
        if (refusal)
            throw BridgeError(*refusal);
        // Replacing the pointer destroys the previous narration, so a session pointer obtained
        // earlier must not be used after this.
        current = std::make_unique<OsmetNarration>(
            OsmetNarrationSetup{id, recorder, transcriber, std::nullopt, std::move(event), {}, [] { return true; }},
            m_clock);
        // The narration is already current when it starts, so one that fails while opening the
        // microphone remains visible to status as failed.
        current->start();
    }
    bool modelReady() const override { return transcriber->currentState.isReady(); }
    QString recognitionMode() const override { return QStringLiteral("multilingual"); }

    FakeOsmetAudioCapture recorder;
    std::shared_ptr<FakeTranscriber> transcriber = std::make_shared<FakeTranscriber>();
    std::optional<QString> refusal;
    std::unique_ptr<OsmetNarration> current;

private:
    NarrationClock &m_clock;
};

// Requests carry the identifier in lower case, while replies and events are expected to return it
// in upper case.
const QString sessionID = QStringLiteral("0b7e8b0c-3f0e-4a5b-9c41-6f2d1e0a9b77");
const QString upperSessionID = sessionID.toUpper();

} // namespace

class BridgeRouterTest : public ::testing::Test {
public:
    // What one connection received, in order.
    struct Peer : NarrationEventLog {
        // Generated for each Peer object, so two peers are different connections to the router.
        QUuid id = QUuid::createUuid();
    };

    // Sends one request and returns its reply, which must be there when handle() returns. Request
    // ids count up across the peers (r1, r2 and so on), so a reply can be matched to its request
    // even when events arrive in between.
    QVariantMap ask(Peer &peer, const QString &method, QJsonObject fields = {})
    {
        fields.insert(QStringLiteral("id"), QStringLiteral("r%1").arg(++m_requests));
        fields.insert(QStringLiteral("method"), method);
        const qsizetype before = peer.lines.size();
        // The callback is used beyond this call: later events of a started narration reach the
        // peer through it. The peer therefore has to stay alive while its narration can still
        // emit.
        router.handle(peer.id, fields, [&peer](const QVariantMap &line) { peer.lines.append(line); });
        EXPECT_GT(peer.lines.size(), before);
        // The reply is taken to be the last line, because events caused by the request come before
        // it. The empty check keeps last() from being called on an empty list when nothing was
        // answered.
        const QVariantMap reply = peer.lines.isEmpty() ? QVariantMap() : peer.lines.last();
        // Also catches a missing reply: the last line would then be an event or an answer to an
        // earlier request, with a different id.
        EXPECT_EQ(reply.value(QStringLiteral("id")).toString(), QStringLiteral("r%1").arg(m_requests));
        return reply;
    }
    QVariantMap control(Peer &peer, const QString &method, const QString &session = sessionID)
    {
        return ask(peer, method, {{QStringLiteral("sessionId"), session}});
    }
    // The request names user-1 whatever the fixture's account is, so changing that field is enough
    // to create a mismatch.
    QVariantMap start(Peer &peer, const QString &session = sessionID)
    {
        return ask(peer, QStringLiteral("start"),
                   {{QStringLiteral("sessionId"), session}, {QStringLiteral("accountId"), QStringLiteral("user-1")}});
    }
    // Expects a refusal and returns its code. The message has to repeat the code, which is checked
    // here for the refusals that pass through.
    static QString errorCode(const QVariantMap &reply)
    {
        EXPECT_FALSE(reply.value(QStringLiteral("ok")).toBool());
        const QVariantMap error = reply.value(QStringLiteral("error")).toMap();
        EXPECT_EQ(error.value(QStringLiteral("message")), error.value(QStringLiteral("code")));
        return error.value(QStringLiteral("code")).toString();
    }
    // Expects success and returns the result map. On a refusal the failure output shows the error
    // code, and the caller goes on with an empty map.
    static QVariantMap result(const QVariantMap &reply)
    {
        EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool())
            << reply.value(QStringLiteral("error")).toMap().value(QStringLiteral("code")).toString().toStdString();
        return reply.value(QStringLiteral("result")).toMap();
    }
    // Asks through a connection that owns nothing, which keeps the extra reply out of the logs
    // under test. The state is told to everyone; the session id is not.
    QString state()
    {
        return result(ask(m_observer, QStringLiteral("status"))).value(QStringLiteral("state")).toString();
    }

    // Declared first because members are built in declaration order, and both the narration
    // control and the router take a reference to it.
    FakeNarrationClock clock;
    FakeNarrationControl narrations{clock};
    std::optional<QString> account = QStringLiteral("user-1");
    bool microphone = true;
    // The lambdas read the fixture's fields when called, not when the router is built, so a
    // changed account applies from the next use.
    OsmetBridgeRouter router{{[this]() -> OsmetNarrationControl & { return narrations; }, [this] { return account; },
                              [this] { return microphone; }, QStringLiteral("2.4.1"), clock}};
    Peer companion;
    Peer other;

private:
    int m_requests = 0;
    Peer m_observer;
};

TEST_F(BridgeRouterTest, StatusDescribesTheApplication)
{
    account.reset();
    microphone = false;
    // Both methods are expected to give the same description.
    for (const QString &method : {QStringLiteral("status"), QStringLiteral("capabilities")}) {
        SCOPED_TRACE(method.toStdString());
        const QVariantMap status = result(ask(companion, method));
        EXPECT_EQ(status.value(QStringLiteral("protocolVersion")).toInt(), 1);
        EXPECT_EQ(status.value(QStringLiteral("applicationVersion")).toString(), QStringLiteral("2.4.1"));
        // Compared as a QVariant because toBool() would turn a missing key into false and hide its
        // absence.
        EXPECT_EQ(status.value(QStringLiteral("authenticated")), QVariant(false));
        EXPECT_TRUE(status.value(QStringLiteral("accountId")).isNull());
        // A null value alone would not prove the key is sent, since value() gives a null QVariant
        // for a missing key as well.
        EXPECT_TRUE(status.contains(QStringLiteral("accountId")));
        EXPECT_EQ(status.value(QStringLiteral("microphoneReady")), QVariant(false));
        EXPECT_EQ(status.value(QStringLiteral("modelReady")), QVariant(true));
        EXPECT_EQ(status.value(QStringLiteral("recognitionMode")).toString(), QStringLiteral("multilingual"));
        EXPECT_EQ(status.value(QStringLiteral("processing")).toString(), QStringLiteral("on_device"));
        EXPECT_EQ(status.value(QStringLiteral("maximumDurationSeconds")).toDouble(), 300.0);
        EXPECT_EQ(status.value(QStringLiteral("maximumSessionWallSeconds")).toInt(), 1800);
        EXPECT_EQ(status.value(QStringLiteral("clock")).toString(), QStringLiteral("mach_absolute_seconds"));
        EXPECT_EQ(status.value(QStringLiteral("hostTimeSeconds")).toDouble(), clock.now());
        EXPECT_EQ(status.value(QStringLiteral("timing")).toString(), QStringLiteral("engine_segments"));
        EXPECT_EQ(status.value(QStringLiteral("methods")).toStringList(),
                  (QStringList{"capabilities", "status", "start", "pause", "resume", "finish", "cancel"}));
        EXPECT_EQ(status.value(QStringLiteral("state")).toString(), QStringLiteral("idle"));
        // Unlike the account id, the session id is left out entirely when there is none to tell.
        EXPECT_FALSE(status.contains(QStringLiteral("sessionId")));
    }
    account = QStringLiteral("user-1");
    const QVariantMap signedIn = result(ask(companion, QStringLiteral("status")));
    EXPECT_EQ(signedIn.value(QStringLiteral("authenticated")), QVariant(true));
    EXPECT_EQ(signedIn.value(QStringLiteral("accountId")).toString(), QStringLiteral("user-1"));
}

TEST_F(BridgeRouterTest, AStartedNarrationIsTheStartingConnectionsOwn)
{
    const QVariantMap started = result(start(companion));
    EXPECT_EQ(started.value(QStringLiteral("sessionId")).toString(), upperSessionID);
    EXPECT_EQ(started.value(QStringLiteral("state")).toString(), QStringLiteral("recording"));
    EXPECT_EQ(started.value(QStringLiteral("hostTimeSeconds")).toDouble(), clock.now());
    // The narration's own events come before the reply.
    EXPECT_EQ(companion.lines.first().value(QStringLiteral("event")).toString(), QStringLiteral("started"));
    EXPECT_EQ(companion.lines.first().value(QStringLiteral("sessionId")).toString(), upperSessionID);
    // The start reply closes the list, after the events that starting produced.
    EXPECT_TRUE(companion.lines.last().contains(QStringLiteral("ok")));

    EXPECT_EQ(result(ask(companion, QStringLiteral("status"))).value(QStringLiteral("sessionId")).toString(),
              upperSessionID);
    // Another connection learns that a narration is running, but not its session id.
    EXPECT_FALSE(result(ask(other, QStringLiteral("status"))).contains(QStringLiteral("sessionId")));
    EXPECT_EQ(errorCode(control(other, QStringLiteral("pause"))), QStringLiteral("session_not_owned"));
    // Owning a narration is not enough; the request must name that narration's id as well.
    EXPECT_EQ(
        errorCode(control(companion, QStringLiteral("pause"), QUuid::createUuid().toString(QUuid::WithoutBraces))),
        QStringLiteral("session_not_owned"));
    // toString() puts braces around the UUID, and that form is not accepted. The code also shows
    // that the id is checked before the router looks at whether it is busy.
    EXPECT_EQ(errorCode(start(other, QUuid::createUuid().toString())), QStringLiteral("session_id_required"));
    EXPECT_EQ(errorCode(start(other, QUuid::createUuid().toString(QUuid::WithoutBraces))),
              QStringLiteral("vrell_busy"));
    // The refused starts have not moved ownership away from the first connection.
    EXPECT_EQ(result(ask(companion, QStringLiteral("status"))).value(QStringLiteral("sessionId")).toString(),
              upperSessionID);
    EXPECT_EQ(state(), QStringLiteral("recording"));
}

TEST_F(BridgeRouterTest, TheOwnerDrivesItsNarrationToItsEnd)
{
    result(start(companion));
    // The first buffer is what brings the audioStarted event; without it the stretch would count
    // as having heard nothing.
    narrations.recorder.deliver(1, clock.now());
    clock.advance(1);
    EXPECT_EQ(result(control(companion, QStringLiteral("pause"))).value(QStringLiteral("state")).toString(),
              QStringLiteral("paused"));
    // Pausing twice is an error, unlike finishing twice further down.
    EXPECT_EQ(errorCode(control(companion, QStringLiteral("pause"))), QStringLiteral("invalid_narration_state"));
    EXPECT_EQ(result(control(companion, QStringLiteral("resume"))).value(QStringLiteral("state")).toString(),
              QStringLiteral("recording"));
    EXPECT_EQ(errorCode(control(companion, QStringLiteral("rewind"))), QStringLiteral("unknown_method"));
    // Without a session id the same unknown method gets a different code, so the id is checked
    // before the method name.
    EXPECT_EQ(errorCode(ask(companion, QStringLiteral("rewind"))), QStringLiteral("session_id_required"));
    // The reply comes while transcription is still pending, hence finishing and not finished.
    EXPECT_EQ(result(control(companion, QStringLiteral("finish"))).value(QStringLiteral("state")).toString(),
              QStringLiteral("finishing"));
    // Moves no time but lets the pending work run, which delivers the segment and the finished
    // event.
    clock.advance(0);
    // The second stretch heard nothing and has no segments.
    EXPECT_EQ(companion.names(),
              (QStringList{"started", "audioStarted", "captureStopped", "paused", "resumed", "captureStopped",
                           "segment", "finished"}));
    EXPECT_EQ(companion.last(QStringLiteral("captureStopped")).value(QStringLiteral("reason")).toString(),
              QStringLiteral("osmet_stop"));
    // An ended narration stays its owner's: finishing again changes nothing.
    EXPECT_EQ(result(control(companion, QStringLiteral("finish"))).value(QStringLiteral("state")).toString(),
              QStringLiteral("finished"));
    // A late cancel does not rewrite the outcome: the state stays finished.
    EXPECT_EQ(result(control(companion, QStringLiteral("cancel"))).value(QStringLiteral("state")).toString(),
              QStringLiteral("finished"));
    EXPECT_EQ(errorCode(control(companion, QStringLiteral("resume"))), QStringLiteral("invalid_narration_state"));
    EXPECT_EQ(result(ask(companion, QStringLiteral("status"))).value(QStringLiteral("sessionId")).toString(),
              upperSessionID);

    const QString next = QUuid::createUuid().toString(QUuid::WithoutBraces);
    result(start(other, next));
    // The new narration has replaced the ended one, so its former owner loses access even with the
    // id that worked a moment ago.
    EXPECT_EQ(errorCode(control(companion, QStringLiteral("cancel"))), QStringLiteral("session_not_owned"));
    EXPECT_EQ(result(control(other, QStringLiteral("cancel"), next)).value(QStringLiteral("state")).toString(),
              QStringLiteral("cancelled"));
    EXPECT_EQ(other.last(QStringLiteral("cancelled")).value(QStringLiteral("reason")).toString(),
              QStringLiteral("osmet_cancel"));
}

TEST_F(BridgeRouterTest, RefusedStarts)
{
    struct Case {
        const char *name;
        QJsonObject fields;
        // Changes the fixture for one row, after the defaults have been restored. Rows without a
        // change leave it empty.
        std::function<void(BridgeRouterTest &)> arrange;
        QString code;
    };
    // The first row has two faults, a missing session id and a foreign account; the expected code
    // shows that the id is checked first. A missing account id is treated like a wrong one.
    const QList<Case> cases{
        {"no session id, wrong account",
         {{QStringLiteral("accountId"), QStringLiteral("user-2")}},
         {},
         QStringLiteral("session_id_required")},
        {"not a UUID",
         {{QStringLiteral("sessionId"), QStringLiteral("narration")},
          {QStringLiteral("accountId"), QStringLiteral("user-1")}},
         {},
         QStringLiteral("session_id_required")},
        {"another user's account",
         {{QStringLiteral("sessionId"), sessionID}, {QStringLiteral("accountId"), QStringLiteral("user-2")}},
         {},
         QStringLiteral("account_mismatch")},
        {"no account id", {{QStringLiteral("sessionId"), sessionID}}, {}, QStringLiteral("account_mismatch")},
        {"signed out",
         {{QStringLiteral("sessionId"), sessionID}, {QStringLiteral("accountId"), QStringLiteral("user-1")}},
         [](BridgeRouterTest &test) { test.account.reset(); },
         QStringLiteral("account_mismatch")},
        {"the controller refuses",
         {{QStringLiteral("sessionId"), sessionID}, {QStringLiteral("accountId"), QStringLiteral("user-1")}},
         [](BridgeRouterTest &test) { test.narrations.refusal = QStringLiteral("model_not_ready"); },
         QStringLiteral("model_not_ready")},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Undoes what the previous row arranged, so the signed-out row does not decide the outcome
        // of the next.
        account = QStringLiteral("user-1");
        narrations.refusal.reset();
        if (row.arrange)
            row.arrange(*this);
        EXPECT_EQ(errorCode(ask(companion, QStringLiteral("start"), row.fields)), row.code);
        // No row gets as far as creating a narration, so the pointer stays null through the whole
        // loop.
        EXPECT_EQ(narrations.narration(), nullptr);
        // A refused start must not make the connection an owner.
        EXPECT_FALSE(result(ask(companion, QStringLiteral("status"))).contains(QStringLiteral("sessionId")));
    }
}

TEST_F(BridgeRouterTest, AMicrophoneThatWillNotOpenFailsTheStart)
{
    narrations.recorder.startError = QStringLiteral("no input");
    // The reply carries a general code, while the failed event names the microphone as the cause.
    EXPECT_EQ(errorCode(start(companion)), QStringLiteral("narration_unavailable"));
    EXPECT_EQ(companion.names(), QStringList{"failed"});
    EXPECT_EQ(companion.last(QStringLiteral("failed")).value(QStringLiteral("code")).toString(),
              QStringLiteral("microphone_unavailable"));
    EXPECT_EQ(state(), QStringLiteral("failed"));
    // The failed narration is still current, but the connection that tried to start it does not
    // own it.
    EXPECT_FALSE(result(ask(companion, QStringLiteral("status"))).contains(QStringLiteral("sessionId")));
}

TEST_F(BridgeRouterTest, AnotherSignedInAccountEndsTheNarration)
{
    result(start(companion));
    account = QStringLiteral("user-2");
    // The request does two things: it is refused, and it cancels the narration that belongs to the
    // previous account.
    EXPECT_EQ(errorCode(control(companion, QStringLiteral("pause"))), QStringLiteral("account_mismatch"));
    EXPECT_EQ(companion.last(QStringLiteral("cancelled")).value(QStringLiteral("reason")).toString(),
              QStringLiteral("account_changed"));

    // Cancelling is still carried out.
    account = QStringLiteral("user-1");
    const QString second = QUuid::createUuid().toString(QUuid::WithoutBraces);
    result(start(companion, second));
    account.reset();
    // Nobody is signed in here, yet cancel succeeds and keeps its own reason instead of
    // account_changed.
    EXPECT_EQ(result(control(companion, QStringLiteral("cancel"), second)).value(QStringLiteral("state")).toString(),
              QStringLiteral("cancelled"));
    EXPECT_EQ(companion.last(QStringLiteral("cancelled")).value(QStringLiteral("reason")).toString(),
              QStringLiteral("osmet_cancel"));
}

TEST_F(BridgeRouterTest, EventsAfterTheAccountChangedAreNotDelivered)
{
    result(start(companion));
    account = QStringLiteral("user-2");
    // The first buffer's event is held back and ends the narration instead.
    narrations.recorder.deliver(1, clock.now());
    // There is no audioStarted between the two: the account is checked when an event is about to
    // be delivered, without a request from the connection.
    EXPECT_EQ(companion.names(), (QStringList{"started", "cancelled"}));
    EXPECT_EQ(companion.last(QStringLiteral("cancelled")).value(QStringLiteral("reason")).toString(),
              QStringLiteral("account_changed"));

    account = QStringLiteral("user-1");
    result(start(companion, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    account.reset();
    // Cancels the narration directly, not through the router. The cancelled event still reaches
    // the owner with its own reason although the account is gone, so the hold on events does not
    // cover the ending.
    narrations.current->cancel(QStringLiteral("signed_out"));
    EXPECT_EQ(companion.last(QStringLiteral("cancelled")).value(QStringLiteral("reason")).toString(),
              QStringLiteral("signed_out"));
}

TEST_F(BridgeRouterTest, TheOwnersDisconnectionCancelsItsNarration)
{
    result(start(companion));
    // A connection that does not own the narration can go away without affecting it.
    router.disconnected(other.id);
    EXPECT_TRUE(narrations.current->isActive());
    router.disconnected(companion.id);
    EXPECT_EQ(state(), QStringLiteral("cancelled"));
    // The final event is still handed to the owner's callback, after the router was told of the
    // disconnection.
    EXPECT_EQ(companion.last(QStringLiteral("cancelled")).value(QStringLiteral("reason")).toString(),
              QStringLiteral("osmet_disconnected"));
    Peer next;
    EXPECT_FALSE(result(ask(next, QStringLiteral("status"))).contains(QStringLiteral("sessionId")));
    // Knowing the right session id does not let a new connection take over what the disconnected
    // one left.
    EXPECT_EQ(errorCode(control(next, QStringLiteral("finish"))), QStringLiteral("session_not_owned"));
}
