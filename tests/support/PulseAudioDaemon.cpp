#include "PulseAudioDaemon.h"
#include "WaitForEvent.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vrell::testing {

PulseAudioDaemon::PulseAudioDaemon(std::vector<float> microphoneLoop)
    : m_microphoneLoop(std::move(microphoneLoop))
{
    if (!m_runtime.isValid())
        return;
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_environment.set("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    m_environment.set("HOME", m_runtime.path().toLocal8Bit());
    m_environment.unset("PULSE_SERVER");
    // The feeder must see a closed pipe as an error, not die of it.
    std::signal(SIGPIPE, SIG_IGN);

    const QString fifo = m_runtime.filePath(QStringLiteral("mic.fifo"));
    const int status = QProcess::execute(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=yes"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--disallow-exit=no"), QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
         QStringLiteral("module-null-sink sink_name=nul"), QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix"), QStringLiteral("-L"),
         QStringLiteral("module-pipe-source source_name=mic file=%1 format=float32le rate=16000 channels=1")
             .arg(fifo)});
    if (status != 0)
        return;
    m_running = vrell::testing::waitWithin([this] { return pactl({QStringLiteral("info")}); });
    if (m_running)
        m_feeder = std::thread([this, fifo] { feedMicrophone(fifo); });
}

namespace {

// Throws away what waits in the pipe beyond `keepBytes`.
void discardQueuedAudio(int writeEnd, int readEnd, int keepBytes)
{
    int queued = 0;
    if (::ioctl(writeEnd, FIONREAD, &queued) != 0 || queued <= keepBytes)
        return;
    std::vector<char> stale(static_cast<std::size_t>(queued));
    while (::read(readEnd, stale.data(), stale.size()) > 0) { }
}

} // namespace

void PulseAudioDaemon::feedMicrophone(const QString &fifo)
{
    // A second reading end lets the feeder empty the pipe itself.
    const int readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const int descriptor = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0 || readEnd < 0) {
        ::close(readEnd);
        ::close(descriptor);
        return;
    }
    constexpr int chunkFrames = 320;
    constexpr auto chunkTime = std::chrono::milliseconds(20);
    std::vector<float> chunk(chunkFrames);
    auto due = std::chrono::steady_clock::now();
    for (std::int64_t frame = 0; m_feeding;) {
        for (float &sample : chunk) {
            sample = m_microphoneLoop.empty() ? 0.5f * float(std::sin(2 * M_PI * 440 * double(frame) / 16000))
                                              : m_microphoneLoop[std::size_t(frame) % m_microphoneLoop.size()];
            ++frame;
        }
        // An idle source stops reading and the pipe would keep seconds of
        // old audio for the next recording; like a real microphone, audio
        // nobody took is lost, so the pipe never holds more than two chunks.
        discardQueuedAudio(descriptor, readEnd, int(chunk.size() * sizeof(float)));
        if (::write(descriptor, chunk.data(), chunk.size() * sizeof(float)) < 0 && errno != EAGAIN)
            break;
        m_framesFed = frame;
        due += chunkTime;
        std::this_thread::sleep_until(due);
    }
    ::close(descriptor);
    ::close(readEnd);
}

PulseAudioDaemon::~PulseAudioDaemon()
{
    m_feeding = false;
    if (m_feeder.joinable())
        m_feeder.join();
    if (m_running)
        pactl({QStringLiteral("exit")});
    // The daemon removes its pid file as it goes.
    const QString pidFile = m_runtime.path() + QStringLiteral("/pulse/pid");
    if (!vrell::testing::waitWithin([&] { return !QFile::exists(pidFile); }))
        qWarning("The private PulseAudio daemon is still running");
}

bool PulseAudioDaemon::pactl(const QStringList &arguments) const
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    return process.waitForFinished(scaledMilliseconds(5000)) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace vrell::testing
