/*
 * Each engine's directory is a fixed subpath of stateDirectory(), which is worked out afresh on
 * each call. The functions only build paths; they neither create the directories nor check that
 * they exist.
 */
#include "ModelDirectories.h"

#include <QDir>
#include <QStandardPaths>

namespace vrell::ModelDirectories {

QString stateDirectory()
{
    const QString fromEnvironment = qEnvironmentVariable("VELMORA_DICTATION_STATE_DIR");
    // An empty value counts as unset; used as the base, it would make the model paths relative to
    // the working directory.
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Velmora Dictation");
}

QString whisper()
{
    return QDir(stateDirectory()).filePath(QStringLiteral("Models/Whisper"));
}

QString parakeet()
{
    return QDir(stateDirectory()).filePath(QStringLiteral("Models/Parakeet"));
}

QString voiceActivity()
{
    return QDir(stateDirectory()).filePath(QStringLiteral("Models/VoiceActivity"));
}

QString diarization()
{
    return QDir(stateDirectory()).filePath(QStringLiteral("Models/Diarization"));
}

QString languageModel()
{
    return QDir(stateDirectory()).filePath(QStringLiteral("Models/LanguageModel"));
}

} // namespace vrell::ModelDirectories
