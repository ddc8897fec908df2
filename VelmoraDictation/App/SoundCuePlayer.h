#pragma once

#include <QHash>
#include <QString>
#include <memory>

class QSoundEffect;

namespace vrell {

// Plays the short sounds that mark a dictation's start ("Tink") and errors ("Basso").
class SoundCuePlayer {
public:
    virtual ~SoundCuePlayer() = default;
    // A name without a sound is ignored.
    virtual void play(const QString &name, double volume) = 0;
};

// The application's own cue sounds, compiled in as ":/sounds/<name>.wav" and
// played through Qt Multimedia. Main thread only.
class QtSoundCuePlayer final : public SoundCuePlayer {
public:
    QtSoundCuePlayer();
    ~QtSoundCuePlayer() override;

    void play(const QString &name, double volume) override;

private:
    QHash<QString, std::shared_ptr<QSoundEffect>> m_effects;
};

} // namespace vrell
