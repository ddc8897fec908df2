#include "Permissions/Permissions.h"
#include "Platform/Linux/LinuxPrivacyProbe.h"
#include "PulseAudioDaemon.h"
#include "WaitForEvent.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace vrell;

namespace {

// Everything the sound server reports, as `pactl subscribe` prints it.
class ServerEvents {
public:
    ServerEvents() { start(); }
    ~ServerEvents()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // Reads until `text` has been printed. A listener that could not connect
    // yet (a busy machine) is started again.
    bool waitFor(const QString &text, int milliseconds = 5000)
    {
        return vrell::testing::waitWithin(
            [&] {
                m_seen += QString::fromLocal8Bit(m_process.readAllStandardOutput());
                if (m_process.state() == QProcess::NotRunning)
                    start();
                return m_seen.contains(text);
            },
            milliseconds);
    }
    const QString &seen() const { return m_seen; }

private:
    void start()
    {
        m_process.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
        m_process.waitForStarted();
    }

    QProcess m_process;
    QString m_seen;
};

} // namespace

TEST(PermissionsPulseAudio, TheMicrophoneIsAskedWithoutRecordingAndFollowsTheSources)
{
    vrell::testing::PulseAudioDaemon daemon;
    ASSERT_TRUE(daemon.isRunning());
    ServerEvents events;
    // A marker change proves the listener hears the server before the questions start.
    // Each try sets another volume: setting the same one again changes nothing,
    // so a listener that connected late would hear nothing.
    int volume = 50;
    ASSERT_TRUE(vrell::testing::waitWithin(
        [&] {
            daemon.pactl(
                {QStringLiteral("set-sink-volume"), QStringLiteral("nul"), QStringLiteral("%1%").arg(++volume)});
            return events.waitFor(QStringLiteral("'change' on sink"), 500);
        },
        20000));

    LinuxPrivacyProbe probe;
    Permissions permissions(probe);
    for (int ask = 0; ask < 50; ++ask)
        EXPECT_EQ(permissions.microphoneStatus(), PermissionStatus::Granted);

    // Without any source there is nothing to record from.
    ASSERT_TRUE(daemon.pactl({QStringLiteral("unload-module"), QStringLiteral("module-pipe-source")}));
    ASSERT_TRUE(daemon.pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}));
    EXPECT_TRUE(vrell::testing::waitWithin([&] { return permissions.microphoneStatus() == PermissionStatus::Denied; }));

    ASSERT_TRUE(daemon.pactl(
        {QStringLiteral("load-module"), QStringLiteral("module-null-source"), QStringLiteral("source_name=plugged")}));
    EXPECT_TRUE(
        vrell::testing::waitWithin([&] { return permissions.microphoneStatus() == PermissionStatus::Granted; }));

    ASSERT_TRUE(events.waitFor(QStringLiteral("'new' on source #")));
    EXPECT_FALSE(events.seen().contains(QStringLiteral("source-output"))) << events.seen().toStdString();
}
