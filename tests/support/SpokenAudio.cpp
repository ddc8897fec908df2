/*
 * Runs two command-line tools in turn, text to WAV and WAV to headerless samples, then loads the
 * result into memory. A missing tool, a failed run and an unreadable result all give an empty
 * vector. The file names are fixed, so another call with the same directory replaces the earlier
 * files.
 */
#include "SpokenAudio.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstring>

namespace vrell::testing {

std::vector<float> spokenSamples(const QString &directory, const QString &text, const QStringList &voice)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (espeak.isEmpty() || sox.isEmpty())
        return {};
    const QString wav = directory + QStringLiteral("/spoken.wav");
    const QString raw = directory + QStringLiteral("/spoken.f32");
    // sox runs only after espeak-ng has succeeded; execute() also returns a nonzero value when a
    // program cannot start or crashes.
    if (QProcess::execute(espeak, voice + QStringList{QStringLiteral("-w"), wav, text}) != 0
        || QProcess::execute(sox,
                             {wav, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                              QStringLiteral("1"), QStringLiteral("-e"), QStringLiteral("float"), QStringLiteral("-b"),
                              QStringLiteral("32"), QStringLiteral("-t"), QStringLiteral("raw"), raw})
            != 0)
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Without a header the size alone gives the count: 64000 bytes make 16000 samples, one second
    // of sound.
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

} // namespace vrell::testing
