#pragma once

#include "MeetingApp.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace vrell {

// How a process on Linux says who it is: its executable's file name, the
// desktop id it gives the sound server and, inside a sandbox, its Flatpak id.
// Any of them may be empty.
struct LinuxProcessIdentity {
    QString binary;
    QString desktopID;
    QString flatpakID;
};

// The catalogue's applications as shipped for Linux: a native client's
// executables, desktop ids and Flatpak ids, or the browser a web client runs
// in. Applications that have no Linux build have no entry and never match.
class LinuxMeetingAppIdentities {
public:
    struct Entry {
        QString bundleID;
        QStringList binaries;
        QStringList desktopIDs;
        QStringList flatpakIDs;
    };

    static const std::vector<Entry> &table();

    // The catalogue identifier of the process's application, compared without
    // regard to case; the Flatpak id is the most trustworthy, the executable
    // name the least. Nothing when no entry matches.
    static std::optional<QString> bundleID(const LinuxProcessIdentity &process);
};

} // namespace vrell
