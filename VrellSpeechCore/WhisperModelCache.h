#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace vrell {

// The multilingual engine's model cache: "models/<repository>/<variant>/"
// below the cache folder holds the ggml file set, and "ready.json" records
// every file of it with its size once the engine has loaded it. Whether the
// cache is complete is decided from that manifest without loading anything.
// Nothing is kept in memory: every call reads the file system anew.
namespace WhisperModelCache {

inline constexpr const char *manifestFileName = "ready.json";

// "models/<repository>/<variant>", relative to the cache folder.
QString modelDirectory();
// The files the model directory must hold, relative to the cache folder.
QStringList requiredFiles();

// Whether every required file is listed (sizes are not looked at).
bool hasRequiredFiles(const QMap<QString, qint64> &files);
// Whether a relative path may be part of the record: inside the model
// directory and without a ".." component.
bool isCacheResource(const QString &path);

// Never throws: any problem gives false.
bool cacheIsComplete(const QString &folder);

// Before a download: removes listed files whose size or kind is wrong (a
// symbolic link itself, never its target). Throws WhisperPreparationError
// (incomplete cache) for a listed item that resolves outside the cache or
// is neither a regular file nor a link, FileError when a removal fails.
void removeInvalidCachedFiles(const QString &folder);

// After a successful load: records the regular, non-hidden, non-empty files
// of the model directory and replaces "ready.json" atomically. Throws
// WhisperPreparationError (incomplete cache) or FileError.
void recordCompleteCache(const QString &folder);

} // namespace WhisperModelCache
} // namespace vrell
