#pragma once

#include <QByteArray>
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

// The state directory, checked the one way every user of it relies on
// before touching it: created 0700 when missing, brought to 0700 when it is
// this user's own, refused when it is a symbolic link, not a directory,
// another user's or a folder shared with others. Throws FileError.
QString prepareStateDir();

// Creates the directory and missing parents with mode 0700. Inside the
// state directory (which is checked first, as prepareStateDir() does) or
// the configuration folder every level down to the directory is made
// private; elsewhere an existing directory's mode is left alone. Throws
// FileError.
void ensurePrivateDirectory(const QString &path);

// The folder ensurePrivateDirectory() keeps as the application's own for a
// path: the state directory for what lies in it, else the configuration
// folder. A write below it opens every level from it down without following
// a link (PrivateFiles::openFolder()).
QString ownRootFor(const QString &path);

// Opens a private folder to work in it (the caller closes the descriptor)
// as writePrivateFile() opens the folder it writes in: from the root
// ownRootFor() keeps down, no level a link. Throws FileError.
int openPrivateFolder(const QString &folder);

// Writes a private file atomically: its folder is made as
// ensurePrivateDirectory() makes it, then opened from the root it keeps as
// its own down. Throws FileError.
void writePrivateFile(const QString &path, const QByteArray &bytes);

} // namespace vrell::AppPaths
