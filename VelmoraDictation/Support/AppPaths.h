#pragma once

#include <QString>

// Where the application keeps its private files.
namespace vrell::AppPaths {

// $VELMORA_DICTATION_STATE_DIR when set and non-empty (a relative value is
// taken from the working directory), else "$XDG_DATA_HOME/Velmora Dictation"
// (default ~/.local/share). Recomputed on every call; never created here.
QString stateDir();

// "$XDG_CONFIG_HOME/Velmora Dictation" (default ~/.config): the defaults
// domains live here.
QString configDir();

// Creates the directory and missing parents with mode 0700 and brings the
// directory itself to exactly 0700. Throws FileError.
void ensurePrivateDirectory(const QString &path);

} // namespace vrell::AppPaths
