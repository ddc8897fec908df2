#pragma once

#include "MeetingSetupPermission.h"
#include "Permissions/PermissionStatus.h"

#include <QObject>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vrell {

class Permissions;
class SettingsStore;

// What the meeting setup sheet's permission rows stand on: the status last
// read of each permission, at most one desktop request at a time, calendar
// linking switched on by a calendar grant, the privacy pane for a refused
// permission, and one line of text for a refusal. Lives for one appearance
// of the sheet and is switched off for good when the sheet goes; answers that
// arrive later change nothing. Main thread only.
class MeetingSetupModel final : public QObject {
    Q_OBJECT

public:
    using Statuses = std::map<MeetingSetupPermission, PermissionStatus>;
    using Completion = std::function<void(bool granted)>;

    // How the model reads, requests and opens the settings of a permission.
    struct Access {
        // Reads the three statuses and hands them to `answer` on the main
        // thread, at once or later: the desktop may be slow to tell.
        std::function<void(std::function<void(Statuses)> answer)> read;
        // Asks the desktop and calls the completion once, on the main thread.
        std::function<void(MeetingSetupPermission, Completion)> request;
        std::function<void(MeetingSetupPermission)> openSettings;
    };

    // The desktop's own answers and requests; a permission's part of the
    // desktop's settings is handed to `openPane`.
    static Access desktopAccess(const Permissions &permissions, std::function<void(SystemSettingsPane)> openPane);

    // Reads the statuses at once when `isAuthorized` answers true.
    MeetingSetupModel(SettingsStore &settings, std::function<bool()> isAuthorized, Access access,
                      QObject *parent = nullptr);

    // The permission whose request is in flight.
    const std::optional<MeetingSetupPermission> &requesting() const { return m_requesting; }
    // The last refusal, as one line of text.
    const std::optional<QString> &message() const { return m_message; }
    // Empty until the first refresh that ran, then one entry per permission.
    const Statuses &statuses() const { return m_statuses; }
    std::optional<PermissionStatus> status(MeetingSetupPermission permission) const;
    bool isInvalidated() const { return m_invalidated; }

    // Reads the three statuses again; notifies, even when nothing changed,
    // once they have been read. While a reading runs, one more follows it.
    void refreshPermissions();
    // A permission row's action: switches calendar linking on for a granted
    // calendar, opens the privacy pane of a refused permission, or asks the
    // desktop for an undetermined one. True when a request was started.
    bool requestAccess(MeetingSetupPermission permission);
    // Stops the model's work for good.
    void invalidate();

    // "Calendar access was not allowed. …" and the like.
    static QString refusalText(MeetingSetupPermission permission);

signals:
    void changed();

private:
    void statusesRead(Statuses fresh);
    void answered(MeetingSetupPermission permission, const QUuid &operation, bool granted);
    void endOperation(const QUuid &operation);

    SettingsStore &m_settings;
    std::function<bool()> m_isAuthorized;
    Access m_access;
    std::optional<MeetingSetupPermission> m_requesting;
    std::optional<QString> m_message;
    Statuses m_statuses;
    bool m_reading = false;
    bool m_readAgain = false;
    std::optional<QUuid> m_operationID;
    // Set when the request in flight is abandoned.
    std::shared_ptr<bool> m_operationCancelled;
    bool m_invalidated = false;
};

} // namespace vrell
