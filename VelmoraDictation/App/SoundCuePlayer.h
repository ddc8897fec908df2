#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace vrell {

class SoundOutput;

// Plays the short sounds that mark a dictation's start ("Tink") and errors ("Basso").
class SoundCuePlayer {
public:
    virtual ~SoundCuePlayer() = default;
    // A name without a sound is ignored.
    virtual void play(const QString &name, double volume) = 0;
};

// One cue's sound: 16-bit mono samples at a rate.
struct CueSound {
    std::vector<std::int16_t> samples;
    int sampleRate = 0;

    // The sound of a RIFF WAVE file of 16-bit mono PCM; none for anything else.
    static CueSound fromWave(const QByteArray &bytes);
};

// The application's own cue sounds, compiled in as ":/sounds/<name>.wav"
// and played on the desktop's sound output. Main thread only.
class ResourceSoundCuePlayer final : public SoundCuePlayer {
public:
    explicit ResourceSoundCuePlayer(std::unique_ptr<SoundOutput> output);
    ~ResourceSoundCuePlayer() override;

    void play(const QString &name, double volume) override;

private:
    std::unique_ptr<SoundOutput> m_output;
    QHash<QString, CueSound> m_sounds;
};

} // namespace vrell
