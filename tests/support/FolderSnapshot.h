#pragma once

#include "FileModes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <map>
#include <utility>

namespace vrell::testing {

// What a folder holds, every entry's bytes and mode and its own mode: any
// write, creation, removal or change of mode inside it changes this.
inline std::map<QString, std::pair<QByteArray, int>> folderSnapshot(const QString &folder)
{
    std::map<QString, std::pair<QByteArray, int>> held{{QString(), {{}, fileMode(folder)}}};
    for (const QString &name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        QFile file(folder + QLatin1Char('/') + name);
        held[name] = {file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"),
                      fileMode(file.fileName())};
    }
    return held;
}

} // namespace vrell::testing
