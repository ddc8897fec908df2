#pragma once

#include <QString>

// Where the engines keep their models by default. The speech core computes
// the state directory itself because it does not depend on the application.
namespace vrell::ModelDirectories {

// "VELMORA_DICTATION_STATE_DIR" when set and non-empty, else
// "$XDG_DATA_HOME/Velmora Dictation".
QString stateDirectory();
// "<state directory>/Models/Whisper"
QString whisper();
// "<state directory>/Models/Parakeet"
QString parakeet();
// "<state directory>/Models/VoiceActivity"
QString voiceActivity();
// "<state directory>/Models/Diarization"
QString diarization();
// "<state directory>/Models/LanguageModel"
QString languageModel();

} // namespace vrell::ModelDirectories
