#pragma once

#include "App/RosterSpeakerRenaming.h"
#include "MeetingLibrary/CalendarLinker.h"
#include "MeetingLibrary/MeetingLibraryActions.h"
#include "MeetingLibrary/MeetingLibraryHost.h"
#include "MeetingLibrary/RemindersWriteBack.h"
#include "UI/MeetingNotes/FileDialogExportChooser.h"
#include "UI/MeetingNotes/MeetingNotesCoordinatorAdapter.h"

#include <QObject>
#include <memory>

namespace vrell {

class CalendarStoreQueue;
class MeetingNotesCoordinator;
class Pasteboard;
class Permissions;
class SettingsStore;

// The actions on an account's stored meetings (delete, export, copy, the
// recording's files, calendar links, reminders, speaker names), made for its
// meeting notes coordinator and living as the coordinator's child, so that
// they go with it. Main thread only.
class AccountMeetingLibrary final : public QObject {
    Q_OBJECT

public:
    struct Services {
        SettingsStore &settings;
        const Permissions &permissions;
        Pasteboard &pasteboard;
        // Calendar linking and reminders share the store's one worker.
        std::shared_ptr<CalendarStoreQueue> calendarStore;
    };

    AccountMeetingLibrary(MeetingNotesCoordinator &coordinator, Services services);

    // The library made for `coordinator`, when it has one.
    static AccountMeetingLibrary *of(const QObject &coordinator);

    MeetingLibraryActions &actions() { return m_actions; }
    // The meeting notes page's operations, served by these actions while they live.
    MeetingLibraryOperations operations();

private:
    // The coordinator as the actions see it.
    class Host final : public MeetingLibraryHost {
    public:
        explicit Host(MeetingNotesCoordinator &coordinator);
        bool isLive() const override;
        QUuid epoch() const override;
        QString accountID() const override;
        std::optional<QUuid> activeMeetingID() const override;
        void forgetSummaryOperation(const QUuid &meetingID) override;
        void publishRecords(const QList<MeetingRecord> &records) override;
        void setStatusMessage(const std::optional<QString> &message) override;

    private:
        MeetingNotesCoordinator &m_coordinator;
    };

    Host m_host;
    RosterSpeakerRenaming m_speakers;
    CalendarLinker m_calendar;
    RemindersWriteBack m_reminders;
    FileDialogExportChooser m_fileChooser;
    MeetingLibraryActions m_actions;
};

} // namespace vrell
