/*
 * Collects the latest fields per component and writes them all to one JSON file from a serial
 * queue. record() updates the snapshot under the mutex and posts a write unless one is waiting;
 * writeLatest() waits for its slot, copies the snapshot and writes it with the mutex released.
 * drain() and the destructor set a flag and wake that wait, so it ends early.
 */
#include "RuntimeDiagnostics.h"

#include "AppPaths.h"
#include "BuildSettings.h"
#include "JsonWriter.h"
#include "PrivateFiles.h"

#include <QJsonObject>
#include <cmath>

namespace vrell {

RuntimeDiagnostics::RuntimeDiagnostics(const Clock &clock, std::function<QString()> stateDirectory,
                                       FileWriter writeFile)
    : m_clock(clock)
    , m_stateDirectory(std::move(stateDirectory))
    , m_writeFile(std::move(writeFile))
    , m_queue(QString::fromLatin1(BuildSettings::applicationIdentifier) + QStringLiteral(".diagnostics"))
{
}

RuntimeDiagnostics::~RuntimeDiagnostics()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
}

RuntimeDiagnostics::FileWriter RuntimeDiagnostics::defaultFileWriter()
{
    return [](const QString &path, const QByteArray &bytes) {
        PrivateFiles::writeAtomically(path, bytes, AppPaths::ownRootFor(path));
    };
}

void RuntimeDiagnostics::record(const QString &component, const Fields &fields)
{
    Fields stamped = fields;
    stamped.insert(QStringLiteral("updatedAt"), m_clock.now().toUTC().toString(Qt::ISODate));
    {
        std::lock_guard lock(m_mutex);
        // Replaces all of the component's earlier fields; they are not merged.
        m_snapshot.insert(component, std::move(stamped));
        // A write already waiting will pick this record up.
        if (m_writeQueued)
            return;
        m_writeQueued = true;
    }
    m_queue.post([this] { writeLatest(); });
}

void RuntimeDiagnostics::drain()
{
    {
        std::lock_guard lock(m_mutex);
        // Set only for a waiting write; otherwise the flag would linger and let a later write skip
        // its interval.
        if (m_writeQueued)
            m_writeNow = true;
    }
    m_wake.notify_all();
    m_queue.drain();
}

void RuntimeDiagnostics::writeLatest()
{
    std::unique_lock lock(m_mutex);
    waitForWriteSlot(lock);
    // Cleared under the same lock as the copy below, so a record is either in this snapshot or
    // queues a write of its own.
    m_writeQueued = false;
    m_writeNow = false;
    const QMap<QString, Fields> snapshot = m_snapshot;
    lock.unlock();
    m_lastWrite = m_clock.monotonicNow();
    write(snapshot);
}

void RuntimeDiagnostics::waitForWriteSlot(std::unique_lock<std::mutex> &lock)
{
    // The first write has nothing to keep its distance from.
    if (!m_lastWrite)
        return;
    for (;;) {
        if (m_writeNow || m_stopping)
            return;
        // With the last write at 1000 ms and now at 1100 ms, 1000 + 250 - 1100 leaves 150 ms. The
        // loop recomputes this after each wake-up, which may come early.
        const auto remaining = *m_lastWrite + minimumWriteInterval - m_clock.monotonicNow();
        if (remaining <= Clock::MonotonicTime::duration::zero())
            return;
        m_wake.wait_for(lock, remaining);
    }
}

void RuntimeDiagnostics::write(const QMap<QString, Fields> &snapshot)
{
    QJsonObject document;
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it) {
        QJsonObject members;
        for (auto field = it.value().begin(); field != it.value().end(); ++field)
            members.insert(field.key(), field.value());
        document.insert(it.key(), members);
    }
    // Every failure is dropped: the snapshot stays in memory and the next
    // write writes it all.
    try {
        const QString directory = m_stateDirectory();
        AppPaths::ensurePrivateDirectory(directory);
        m_writeFile(directory + QStringLiteral("/runtime-status.json"),
                    JsonWriter::write(document, JsonWriter::Layout::Pretty));
    } catch (const std::exception &) {
    }
}

QString RuntimeDiagnostics::text(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString RuntimeDiagnostics::text(double value)
{
    QString shortest = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // 16000 gives "16000" and gains ".0"; 0.5 is not whole, and a form with an exponent stays as
    // it is.
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e16
        && !shortest.contains(QLatin1Char('e')))
        shortest += QStringLiteral(".0");
    return shortest;
}

} // namespace vrell
