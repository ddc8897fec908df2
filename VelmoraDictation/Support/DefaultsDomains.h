#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The defaults domains: one JSON settings file per suite under
// AppPaths::configDir(), written atomically with mode 0600 through the
// folder's descriptor (see SettingsSuite).
namespace vrell::DefaultsDomains {

// The device-wide suite: the application identifier.
QString deviceSuiteName();

// Opens (creating when missing) the suite's file and brings it to mode 0600,
// all through the folder opened from the configuration folder down without
// following a link; gives a SettingsSuite holding its settings. What a save
// of ours killed midway left beside it is removed first; a file
// named as a save of QSettings' (QSaveFile's "<file>.XXXXXX") or of an
// earlier version may be the user's own copy, so it stays when it holds
// settings and is otherwise moved aside as a backup. Nothing else there is
// touched.
// A file that is not a settings object, or is larger than settings can be, is
// kept as a backup beside it and replaced by an empty one (with a warning).
// Throws FileError for a name that is not a plain file name and for a file
// that is a symbolic link, not a regular file or not ours.
std::unique_ptr<QSettings> openSuite(const QString &name);

// Writes what changed in `settings` now and tells whether it reached the
// disk: a suite through its folder's descriptor, any other QSettings by its
// own sync(). A failed save keeps the changes in memory for the next.
bool save(QSettings &settings);

// The file that holds `settings`: a suite's own, else its fileName().
QString filePath(const QSettings &settings);

// The shared store's domain: $VELMORA_DICTATION_DEFAULTS_SUITE when set and
// it can be opened, else the device-wide suite. Throws FileError when
// neither can be opened.
std::unique_ptr<QSettings> openShared();

// The domain openShared() would open when its file is already there (as a
// file or a link), else nothing: for a reader that must not create state.
std::unique_ptr<QSettings> openSharedIfPresent();

} // namespace vrell::DefaultsDomains
