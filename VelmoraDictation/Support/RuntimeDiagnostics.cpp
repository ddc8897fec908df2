#include "RuntimeDiagnostics.h"

#include "AppPaths.h"
#include "BuildSettings.h"
#include "JsonWriter.h"
#include "PrivateFiles.h"

#include <QJsonObject>
#include <cmath>

namespace vrell {

RuntimeDiagnostics::RuntimeDiagnostics(const Clock &clock, std::function<QString()> stateDirectory)
    : m_clock(clock)
    , m_stateDirectory(std::move(stateDirectory))
    , m_queue(QString::fromLatin1(BuildSettings::applicationIdentifier) + QStringLiteral(".diagnostics"))
{
}

void RuntimeDiagnostics::record(const QString &component, const Fields &fields)
{
    m_queue.post([this, component, fields] { apply(component, fields); });
}

void RuntimeDiagnostics::drain()
{
    m_queue.drain();
}

void RuntimeDiagnostics::apply(const QString &component, Fields fields)
{
    fields.insert(QStringLiteral("updatedAt"), m_clock.now().toUTC().toString(Qt::ISODate));
    m_snapshot.insert(component, fields);
    QJsonObject document;
    for (auto it = m_snapshot.begin(); it != m_snapshot.end(); ++it) {
        QJsonObject members;
        for (auto field = it.value().begin(); field != it.value().end(); ++field)
            members.insert(field.key(), field.value());
        document.insert(it.key(), members);
    }
    // Every failure is dropped: the snapshot stays in memory and the next
    // record writes it all.
    try {
        const QString directory = m_stateDirectory();
        AppPaths::ensurePrivateDirectory(directory);
        PrivateFiles::writeAtomically(directory + QStringLiteral("/runtime-status.json"),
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
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e16
        && !shortest.contains(QLatin1Char('e')))
        shortest += QStringLiteral(".0");
    return shortest;
}

} // namespace vrell
