#pragma once

#include "HubClient.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

namespace vrell {

// A repository's file list as the hub sends it, one page at a time. Every
// entry is checked as it arrives, and a listing that leads back to a page it
// already gave or grows past its caps is refused: a misbehaving server must
// not keep a download listing, and its memory, growing without end.
class HubListing {
public:
    struct Limits {
        int maxPages;
        qsizetype maxEntries;
    };

    explicit HubListing(Limits limits);

    // Called before `page` is requested. Throws HubError (InvalidListing)
    // for a page requested before and for one page too many.
    void startPage(const QUrl &page);
    // Adds the files of one page's body (directories are skipped). Throws
    // HubError: InvalidListing for a body that is no listing or one entry
    // too many, UnsafePath for a file that would leave its folder.
    void addPage(const QByteArray &body);

    const QList<HubFile> &files() const { return m_files; }

    // Whether `path` names a file below whatever folder it is joined to:
    // relative, no empty, "." or ".." component, no backslash or NUL, and no
    // leading ":" (which Qt's file classes read as a resource path).
    static bool isSafeRelativePath(const QString &path);
    // Whether `text` is a SHA-256 in lower-case hex, as the hub writes them.
    static bool isSha256(const QString &text);

private:
    Limits m_limits;
    QSet<QString> m_pagesSeen;
    qsizetype m_entries = 0;
    QList<HubFile> m_files;
};

} // namespace vrell
