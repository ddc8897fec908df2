/*
 * Checks a recorder that keeps the latest fields of each component and writes them all as one JSON
 * object to runtime-status.json. Calls to record may be merged into fewer writes, so the tests
 * call drain, destroy the recorder or wait before they read the file. The clock and the file
 * writer can be passed in, which lets a test hold time still and count the writes. The folder is
 * passed as a function, so one test can change it between two records.
 */
#include "Support/RuntimeDiagnostics.h"
#include "FileModes.h"
#include "JsonReader.h"
#include "ManualClock.h"
#include "PrivateFiles.h"
#include "StateDirectoryTest.h"
#include "Support/AppPaths.h"
#include "WaitForEvent.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <memory>

using namespace vrell;
using vrell::testing::fileMode;

// Tests in this fixture read the status file back from disk, so they check what a reader outside
// the process would see.
class RuntimeDiagnosticsTest : public vrell::testing::StateDirectoryTest {
protected:
    // The file must exist, since the result of the read is used without a check. Use recorded()
    // while the first write may still be pending.
    QJsonObject snapshot() const
    {
        return JsonReader::parseObject(*PrivateFiles::read(stateDirectory() + QStringLiteral("/runtime-status.json")))
            .object();
    }

    // Gives an empty text when the file, the component or the field is missing, so it can be
    // polled before anything has been written.
    QString recorded(const QString &component, const QString &field) const
    {
        if (!QFile::exists(stateDirectory() + QStringLiteral("/runtime-status.json")))
            return {};
        return snapshot().value(component).toObject().value(field).toString();
    }

    // The real atomic write, counted.
    RuntimeDiagnostics::FileWriter countingWriter()
    {
        return [this](const QString &path, const QByteArray &bytes) {
            ++m_writes;
            PrivateFiles::writeAtomically(path, bytes);
        };
    }

    int writes() const { return m_writes; }

private:
    // Atomic, so that the count holds even when the writer is called from another thread than the
    // test's.
    std::atomic<int> m_writes = 0;
};

// The caller passes an "updatedAt" of its own, "mine", which must lose to the time of the clock,
// written in UTC with a final Z.
TEST_F(RuntimeDiagnosticsTest, FirstRecordCreatesPrivateFileWithOneComponent)
{
    const vrell::testing::ManualClock clock;
    RuntimeDiagnostics diagnostics(clock, &AppPaths::stateDir);
    diagnostics.record(QStringLiteral("delivery"),
                       {{QStringLiteral("dispatched"), RuntimeDiagnostics::text(true)},
                        {QStringLiteral("updatedAt"), QStringLiteral("mine")}});
    diagnostics.drain();
    EXPECT_EQ(fileMode(stateDirectory()), 0700);
    EXPECT_EQ(fileMode(stateDirectory() + QStringLiteral("/runtime-status.json")), 0600);
    const QJsonObject document = snapshot();
    ASSERT_EQ(document.keys(), QStringList{QStringLiteral("delivery")});
    const QJsonObject delivery = document.value(QStringLiteral("delivery")).toObject();
    EXPECT_EQ(delivery.value(QStringLiteral("dispatched")).toString(), QStringLiteral("true"));
    EXPECT_EQ(delivery.value(QStringLiteral("updatedAt")).toString(), clock.now().toUTC().toString(Qt::ISODate));
    EXPECT_TRUE(delivery.value(QStringLiteral("updatedAt")).toString().endsWith(QLatin1Char('Z')));
}

// The file describes the running process only: the "old" component left on disk isn't merged in,
// and a second "capture" replaces the first.
TEST_F(RuntimeDiagnosticsTest, LaterRecordReplacesComponentAndOldProcessStateIsGone)
{
    QDir().mkpath(stateDirectory());
    PrivateFiles::writeAtomically(stateDirectory() + QStringLiteral("/runtime-status.json"), R"({"old":{"a":"b"}})");
    const vrell::testing::ManualClock clock;
    RuntimeDiagnostics diagnostics(clock, &AppPaths::stateDir);
    diagnostics.record(QStringLiteral("capture"), {{QStringLiteral("state"), QStringLiteral("recording")}});
    diagnostics.record(
        QStringLiteral("capture"),
        {{QStringLiteral("state"), QStringLiteral("stopped")}, {QStringLiteral("samples"), QStringLiteral("16000")}});
    diagnostics.record(QStringLiteral("action"), {{QStringLiteral("action"), QStringLiteral("begin")}});
    diagnostics.drain();
    const QJsonObject document = snapshot();
    EXPECT_EQ(document.keys(), (QStringList{QStringLiteral("action"), QStringLiteral("capture")}));
    EXPECT_EQ(document.value(QStringLiteral("capture")).toObject().value(QStringLiteral("state")).toString(),
              QStringLiteral("stopped"));
    const QByteArray bytes = *PrivateFiles::read(stateDirectory() + QStringLiteral("/runtime-status.json"));
    // QJsonObject sorts its keys when it is parsed, so the keys above prove nothing about the
    // file. The order is checked in the bytes.
    EXPECT_LT(bytes.indexOf("\"action\""), bytes.indexOf("\"capture\""));
    EXPECT_TRUE(bytes.contains('\n')) << "pretty-printed";
}

// A failed write must not lose its component: "model" can't be written at first and has to arrive
// together with "error" once the folder is usable.
TEST_F(RuntimeDiagnosticsTest, UnwritableStateKeepsSnapshotForTheNextRecord)
{
    const QString blocked = temporaryPath(QStringLiteral("blocked"));
    PrivateFiles::writeAtomically(blocked, "a file where the directory should be");
    QString directory = blocked;
    const vrell::testing::ManualClock clock;
    // The function reads the variable by reference each time it is called. The drain before the
    // change lets the first attempt finish, so it fails on the blocked path and doesn't see the
    // new one.
    RuntimeDiagnostics diagnostics(clock, [&directory] { return directory; });
    diagnostics.record(QStringLiteral("model"), {{QStringLiteral("state"), QStringLiteral("ready")}});
    diagnostics.drain();
    directory = stateDirectory();
    diagnostics.record(QStringLiteral("error"), {{QStringLiteral("message"), QStringLiteral("x")}});
    diagnostics.drain();
    EXPECT_EQ(snapshot().keys(), (QStringList{QStringLiteral("error"), QStringLiteral("model")}));
}

// Covers both ways in which the last state can reach the file, an explicit drain and the
// destructor.
TEST_F(RuntimeDiagnosticsTest, StormOfRecordsIsWrittenAFewTimesWithItsLatestState)
{
    enum class Ending { drain, destroy };
    for (const Ending ending : {Ending::drain, Ending::destroy}) {
        SCOPED_TRACE(ending == Ending::drain ? "drained" : "destroyed");
        // Both passes end with the same value, 4999, so without the removal the second could pass
        // on the file left by the first.
        QFile::remove(stateDirectory() + QStringLiteral("/runtime-status.json"));
        const int writesBefore = writes();
        // Time stands still, so after the first write every later one would
        // have to wait out the interval: only drain or destruction write again.
        const vrell::testing::ManualClock clock;
        auto diagnostics = std::make_unique<RuntimeDiagnostics>(clock, &AppPaths::stateDir, countingWriter());
        constexpr int storm = 5000;
        for (int event = 0; event < storm; ++event)
            diagnostics->record(QStringLiteral("hotkey.configured_event"),
                                {{QStringLiteral("keyCode"), QString::number(event)}});
        if (ending == Ending::drain)
            diagnostics->drain();
        diagnostics.reset();
        // At most one write at the start and one at the end for 5000 records. The recorder is
        // already destroyed here, so a further write from its destructor would be counted.
        EXPECT_LE(writes() - writesBefore, 2);
        EXPECT_EQ(recorded(QStringLiteral("hotkey.configured_event"), QStringLiteral("keyCode")),
                  QString::number(storm - 1));
    }
}

// Needs the real clock, because the second record may have to wait out the interval and time must
// pass for that. The first write may still say "recording", so the test waits for "stopped".
TEST_F(RuntimeDiagnosticsTest, LatestStateReachesTheFileWithoutDrain)
{
    const SystemClock clock;
    RuntimeDiagnostics diagnostics(clock, &AppPaths::stateDir, countingWriter());
    diagnostics.record(QStringLiteral("capture"), {{QStringLiteral("state"), QStringLiteral("recording")}});
    diagnostics.record(QStringLiteral("capture"), {{QStringLiteral("state"), QStringLiteral("stopped")}});
    EXPECT_TRUE(vrell::testing::waitForEvent(
        [&] { return recorded(QStringLiteral("capture"), QStringLiteral("state")) == QStringLiteral("stopped"); }));
}

// A whole number keeps its ".0", and 0.35 appears in its short form, not with the long digits of
// its binary value.
TEST_F(RuntimeDiagnosticsTest, NumberTextForms)
{
    EXPECT_EQ(RuntimeDiagnostics::text(0.5), QStringLiteral("0.5"));
    EXPECT_EQ(RuntimeDiagnostics::text(1.0), QStringLiteral("1.0"));
    EXPECT_EQ(RuntimeDiagnostics::text(0.35), QStringLiteral("0.35"));
    EXPECT_EQ(RuntimeDiagnostics::text(false), QStringLiteral("false"));
}
