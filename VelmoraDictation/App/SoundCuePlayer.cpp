#include "SoundCuePlayer.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

namespace vrell {

QtSoundCuePlayer::QtSoundCuePlayer() = default;
QtSoundCuePlayer::~QtSoundCuePlayer() = default;

void QtSoundCuePlayer::play(const QString &name, double volume)
{
    auto effect = m_effects.value(name);
    if (!effect) {
        const QString path = QStringLiteral(":/sounds/%1.wav").arg(name);
        if (!QFile::exists(path))
            return;
        effect = std::make_shared<QSoundEffect>();
        effect->setSource(QUrl(QStringLiteral("qrc") + path));
        m_effects.insert(name, effect);
    }
    effect->setVolume(float(volume));
    effect->play();
}

} // namespace vrell
