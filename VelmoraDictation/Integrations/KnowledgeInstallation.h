#pragma once

#include <QString>
#include <stdexcept>

namespace vrell {

// Why the local knowledge folder was left alone.
class KnowledgeInstallationError : public std::runtime_error {
public:
    enum class Kind {
        UnsupportedVersion, // "service.json" is not a description this application understands
        UnsafePath, // the folder or its "clients" folder is a symbolic link
    };

    explicit KnowledgeInstallationError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The private folder the maker's applications share on this machine: a
// service description ("service.json") and one registration per product in
// "clients". Nothing in it is followed through a symbolic link: every item
// is looked at with lstat, folders are opened without following links and
// changed only through their descriptors.
namespace KnowledgeInstallation {

// "$XDG_DATA_HOME/Velmora/Knowledge" (~/.local/share when unset), or
// "Knowledge-Preview" for a preview build. Creates nothing.
QString root(bool preview);

// Creates the folder (0700) and its description (0600) when missing, checks
// the description, then writes this application's registration atomically.
// Gives whether the description existed before. Throws
// KnowledgeInstallationError, or FileError from the file system.
bool ensure(const QString &root);

} // namespace KnowledgeInstallation
} // namespace vrell
