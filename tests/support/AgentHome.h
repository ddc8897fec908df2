#pragma once

#include "AgentIntegrations/AgentIntegrationInstaller.h"
#include "AgentIntegrations/AgentIntegrationsBundledSkills.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace vrell::testing {

// The message of the installer's refusal, or an empty text when the action
// passed.
inline QString failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const AgentIntegrationFailure &failure) {
        return failure.message();
    }
    return {};
}

// A real, empty home folder in a temporary directory for the agent
// integrations, with the files the agents and the installer keep there.
class AgentHome {
public:
    AgentHome()
        : m_path(QFileInfo(m_dir.path()).canonicalFilePath())
    {
    }

    const QString &path() const { return m_path; }
    QString file(const QString &relative) const { return m_path + QLatin1Char('/') + relative; }

    void write(const QString &relative, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(file(relative)).path());
        QFile output(file(relative));
        if (output.open(QIODevice::WriteOnly | QIODevice::Truncate))
            output.write(bytes);
    }

    QByteArray read(const QString &relative) const
    {
        QFile input(file(relative));
        return input.open(QIODevice::ReadOnly) ? input.readAll() : QByteArray();
    }

    bool exists(const QString &relative) const { return QFileInfo::exists(file(relative)); }

    // The inode of a file, which an atomic replace changes; 0 when missing.
    ino_t inode(const QString &relative) const
    {
        struct stat status { };
        return ::lstat(QFile::encodeName(file(relative)).constData(), &status) == 0 ? status.st_ino : 0;
    }

    // Every file below the home with its bytes.
    std::map<QString, QByteArray> snapshot() const
    {
        std::map<QString, QByteArray> files;
        QDirIterator walk(m_path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString relative = walk.next().mid(m_path.size() + 1);
            files[relative] = read(relative);
        }
        return files;
    }

    AgentIntegrationInstaller installer(AgentIntegrationInstaller::Environment environment = {}) const
    {
        return AgentIntegrationInstaller(m_path, std::move(environment), AgentIntegrationsBundledSkills::data());
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace vrell::testing
