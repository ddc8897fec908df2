#pragma once

#include "RunBlocking.h"
#include "StateDirectoryTest.h"

#include <QProcess>
#include <QStandardPaths>
#include <cmath>
#include <vector>

namespace vrell::testing {

// A second of a 440 Hz tone at 16 kHz: audio that is neither silent nor speech.
inline std::vector<float> toneSamples(double seconds = 1.0)
{
    std::vector<float> samples(size_t(seconds * 16000));
    for (size_t index = 0; index < samples.size(); ++index)
        samples[index] = float(0.3 * std::sin(2 * M_PI * 440 * double(index) / 16000));
    return samples;
}

// "hello world" spoken by espeak-ng and converted by sox to 22.05 kHz stereo,
// so reading it exercises both the channel mix and the resampler. Empty when
// the tools are missing.
inline QString spokenWav(const QString &directory)
{
    const QString espeak = QStandardPaths::findExecutable("espeak-ng");
    const QString sox = QStandardPaths::findExecutable("sox");
    if (espeak.isEmpty() || sox.isEmpty())
        return {};
    const QString raw = directory + "/hello-raw.wav";
    const QString converted = directory + "/hello.wav";
    if (QProcess::execute(espeak, {"-w", raw, "hello world"}) != 0
        || QProcess::execute(sox, {raw, "-r", "22050", "-c", "2", converted}) != 0)
        return {};
    return converted;
}

} // namespace vrell::testing
