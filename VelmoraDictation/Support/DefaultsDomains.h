#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The defaults domains: one JSON settings file per suite under
// AppPaths::configDir(), written atomically with mode 0600.
namespace vrell::DefaultsDomains {

// The device-wide suite: the application identifier.
QString deviceSuiteName();

// Opens (creating when missing) the suite's file and brings it to mode 0600.
// What a save killed midway left beside it (QSaveFile's "<file>.XXXXXX") is
// removed first, and nothing else there.
// A file that is not a settings object, or is larger than settings can be, is
// kept as a backup beside it and replaced by an empty one (with a warning).
// Throws FileError for a name that is not a plain file name and for a file
// that is a symbolic link, not a regular file or not ours.
std::unique_ptr<QSettings> openSuite(const QString &name);

// The shared store's domain: $VELMORA_DICTATION_DEFAULTS_SUITE when set and
// it can be opened, else the device-wide suite. Throws FileError when
// neither can be opened.
std::unique_ptr<QSettings> openShared();

// The domain openShared() would open when its file is already there (as a
// file or a link), else nothing: for a reader that must not create state.
std::unique_ptr<QSettings> openSharedIfPresent();

} // namespace vrell::DefaultsDomains
