#pragma once

#include "Platform/LoginItemRegistry.h"

#include <QString>
#include <optional>

namespace vrell {

// The XDG autostart folder: one desktop entry, "<application identifier>.desktop",
// in $XDG_CONFIG_HOME/autostart, whose Exec line starts this executable.
class XdgAutostartRegistry final : public LoginItemRegistry {
public:
    // `autostartDirectory` empty means defaultDirectory(), read when used.
    explicit XdgAutostartRegistry(QString executablePath, QString autostartDirectory = {});

    // $XDG_CONFIG_HOME/autostart (an absolute value only, else ~/.config/autostart).
    static QString defaultDirectory();
    static QString entryFileName();

    // Writes the entry atomically (mode 0600). A symbolic link or anything
    // but a directory of ours where the folder should be is refused (FileError).
    void registerApplication() override;
    void unregisterApplication() override;
    bool isRegistered() const override;

    // The Exec value that runs `program` with no arguments: quoted, with the
    // Desktop Entry escapes ("%" as "%%", `"` `` ` `` `$` `\` backslashed,
    // then the string escapes of every value).
    static QString execValue(const QString &program);
    // The program an Exec value runs, undoing execValue(); nothing when the
    // value is not one quoted or plain word.
    static std::optional<QString> programFromExec(const QString &value);

    QString entryPath() const;

private:
    QString directory() const;
    void ensureDirectory() const;

    QString m_executablePath;
    QString m_autostartDirectory;
};

} // namespace vrell
