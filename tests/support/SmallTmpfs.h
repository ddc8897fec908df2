#pragma once

#include <QString>
#include <QTemporaryDir>

namespace vrell::testing {

// A tmpfs of a few pages of its own, mounted over a fresh temporary folder
// (root may mount one) and unmounted when this goes: a disk that fills up
// for real. fill() takes every free byte with one file, makeRoom() removes it.
class SmallTmpfs {
public:
    explicit SmallTmpfs(int kilobytes = 64);
    ~SmallTmpfs();

    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    // False where mounting is not allowed; the folder is then plain.
    bool isMounted() const { return m_mounted; }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString &name) const { return m_folder.filePath(name); }

    void fill();
    void makeRoom();

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
};

} // namespace vrell::testing
