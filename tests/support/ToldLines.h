#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>

namespace vrell::testing {

// The payloads of the complete lines `process` has printed so far that start
// with `prefix`; `output` gathers what it printed between calls.
inline QList<QByteArray> toldLines(QProcess &process, QByteArray &output, const QByteArray &prefix)
{
    output += process.readAllStandardOutput();
    QList<QByteArray> lines = output.split('\n');
    // The last one is not complete yet.
    lines.removeLast();
    QList<QByteArray> told;
    for (const QByteArray &line : std::as_const(lines)) {
        if (line.startsWith(prefix))
            told.append(line.mid(prefix.size()));
    }
    return told;
}

} // namespace vrell::testing
