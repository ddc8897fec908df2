/*
 * Turns a cue's name into samples and hands them to the sound output. The first request for a name
 * reads its resource and walks the chunks of the WAVE file; the result is kept by name, so later
 * requests go straight to the output. A name that gives no samples is kept too, and stays silent
 * without being read again.
 */
#include "SoundCuePlayer.h"

#include "Platform/SoundOutput.h"

#include <QFile>

namespace vrell {

namespace {

// Byte by byte, so the compiler sees every read inside the array.
quint32 littleEndian(const QByteArray &bytes, qsizetype at, int width)
{
    // Builds from the highest byte down: the bytes 0x44 0xAC give 0xAC, then 0xAC44, which is
    // 44100.
    quint32 value = 0;
    for (int byte = width - 1; byte >= 0; --byte)
        value = (value << 8) | quint8(bytes.at(at + byte));
    return value;
}

quint32 littleEndian32(const QByteArray &bytes, qsizetype at)
{
    return littleEndian(bytes, at, 4);
}

quint16 littleEndian16(const QByteArray &bytes, qsizetype at)
{
    return quint16(littleEndian(bytes, at, 2));
}

} // namespace

CueSound CueSound::fromWave(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return {};
    CueSound sound;
    bool pcm16Mono = false;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qint64 size = littleEndian32(bytes, at + 4);
        const qsizetype body = at + 8;
        // Compared with what is left rather than added to body, so a huge claimed size ends the
        // parse before any read past the array.
        if (size > bytes.size() - body)
            return {};
        // A data chunk met before a matching fmt chunk is skipped like an unknown one.
        if (id == "fmt " && size >= 16) {
            pcm16Mono = littleEndian16(bytes, body) == 1 && littleEndian16(bytes, body + 2) == 1
                && littleEndian16(bytes, body + 14) == 16;
            sound.sampleRate = int(littleEndian32(bytes, body + 4));
        } else if (id == "data" && pcm16Mono) {
            // Halving drops an odd last byte: 5 bytes make 2 samples.
            sound.samples.resize(std::size_t(size / 2));
            for (std::size_t index = 0; index < sound.samples.size(); ++index)
                sound.samples[index] = std::int16_t(littleEndian16(bytes, body + qsizetype(index) * 2));
            return sound.sampleRate > 0 ? sound : CueSound{};
        }
        // Chunks are padded to an even size.
        at = body + size + (size % 2);
    }
    return {};
}

ResourceSoundCuePlayer::ResourceSoundCuePlayer(std::unique_ptr<SoundOutput> output)
    : m_output(std::move(output))
{
}

ResourceSoundCuePlayer::~ResourceSoundCuePlayer() = default;

void ResourceSoundCuePlayer::play(const QString &name, double volume)
{
    auto sound = m_sounds.constFind(name);
    if (sound == m_sounds.constEnd()) {
        QFile file(QStringLiteral(":/sounds/%1.wav").arg(name));
        sound = m_sounds.insert(name, file.open(QIODevice::ReadOnly) ? CueSound::fromWave(file.readAll()) : CueSound{});
    }
    if (!sound->samples.empty())
        m_output->play(sound->samples, sound->sampleRate, volume);
}

} // namespace vrell
