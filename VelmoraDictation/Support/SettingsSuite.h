#pragma once

#include "PrivateFiles.h"

#include <QSettings>
#include <QString>
#include <optional>

namespace vrell {

// One defaults suite: the QSettings its readers and writers are given, held
// in memory, and its JSON file, which save() writes through the suite
// folder's descriptor, opened from the configuration folder down without
// following a link: a folder or file swapped for a link after the opening
// has nothing outside written, and the save fails, the changes staying in
// memory for the next one. Each save takes in what another process saved
// meanwhile, the keys changed here since the last save going over it, as
// QSettings does.
//
// The QSettings itself stands on a file that cannot exist, so that it never
// reads or writes one by path: its fileName() names no file, its status()
// tells nothing of the suite's file and its sync() writes nothing. A change
// is saved as the event loop turns after it and as the suite goes;
// DefaultsDomains::save() saves at once and tells whether it could.
// Main thread only.
class SettingsSuite : public QSettings {
    Q_OBJECT

public:
    static constexpr qint64 largestFile = 16 * 1024 * 1024;

    // `stored` is what the file `path` held when it was read, `identity`
    // that file's (nothing when it did not hold settings: the first save
    // then reads it again).
    SettingsSuite(QString path, const QSettings::SettingsMap &stored, const std::optional<FileIdentity> &identity);
    ~SettingsSuite() override;

    const QString &path() const { return m_path; }

    // False when the file could not be read or written safely.
    bool save();

protected:
    bool event(QEvent *event) override;

private:
    QSettings::SettingsMap held() const;
    // What the file holds now, the last saved settings standing in for a
    // file that stopped parsing once its bytes are kept as a backup; nothing
    // when even that backup failed, so the file is not written over.
    std::optional<QSettings::SettingsMap> storedNow(const std::optional<IdentifiedFile> &file) const;
    void takeIn(const QSettings::SettingsMap &settings);

    QString m_path;
    QString m_folder;
    QString m_name;
    QSettings::SettingsMap m_saved;
    std::optional<FileIdentity> m_savedIdentity;
};

} // namespace vrell
