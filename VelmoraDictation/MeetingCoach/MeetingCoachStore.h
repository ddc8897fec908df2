#pragma once

#include "MeetingCoachGuidance.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace vrell {

// One account's coach guidance in a private JSON file of the account's
// folder. Refuses links and foreign files, writes atomically, reads and
// writes through the account's folder opened from the base down without
// following a link, and never overwrites a file that changed since this
// store last read or wrote it. The temporary files of saves a killed
// process left go at its opening.
// Main thread only.
class MeetingCoachStore {
public:
    static constexpr qint64 maximumFileBytes = 2'100'000;
    static constexpr int documentVersion = 1;

    MeetingCoachStore(QString accountID, const QString &baseDirectory);

    const QString &path() const { return m_path; }
    bool hasFailed() const { return m_failed; }

    // The stored guidance, or an empty one when there is no file. Throws
    // MeetingCoachError(storage).
    MeetingCoachGuidance load();
    // Throws MeetingCoachError: invalidGuidance for a guidance that is invalid
    // or too large to store, storage otherwise.
    void save(const MeetingCoachGuidance &guidance);

    // The file's exact bytes for a guidance.
    static QByteArray encode(const MeetingCoachGuidance &guidance);
    // The guidance in a file's bytes. Throws JsonDecodeError, or
    // MeetingCoachError for another version or an invalid guidance.
    static MeetingCoachGuidance decode(const QByteArray &bytes);

private:
    std::optional<QByteArray> read() const;
    std::optional<QByteArray> readAtOpening() const;
    // Runs `work` in the account's folder, opened as every read opens it.
    std::optional<QByteArray> readThrough(const std::function<std::optional<QByteArray>(int folder)> &work) const;
    std::optional<QByteArray> readIn(int folder) const;
    void checkAncestors() const;
    int openAccountFolder() const;
    void writeReplacing(const QByteArray &bytes);

    QString m_baseDirectory;
    QString m_accountDirectory;
    QString m_path;
    QString m_accountID;
    bool m_loaded = false;
    bool m_failed = false;
    std::optional<QByteArray> m_expected;
};

} // namespace vrell
