#pragma once

#include "CancellationToken.h"
#include "Meetings/MeetingModels.h"
#include "Meetings/MeetingNoteExport.h"
#include "Platform/DisplayAccessibility.h"

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vrell {

class DestructiveConfirmation;
class FirstFittingStack;
class MeetingCalendarRow;
class MeetingCalendarSheet;
class MeetingDetailView;
class MeetingNotesCoordinating;
class MeetingRecordView;
class MeetingRecordingSection;
class MeetingRemindersSheet;
class MeetingRenameSheet;
class MeetingStateBanners;

// What a long operation of the detail view sees of itself: whether it was
// cancelled, and the call that reports its end. Both are safe after the view
// is gone.
class MeetingOperationHandle {
public:
    bool isCancelled() const { return *m_cancelled; }
    // Cancelled together with the operation, for the work it waits on.
    const CancellationToken &token() const { return m_token; }
    // Ends the operation in a later turn of the main thread; clears the
    // view's operation only while it is still this one and not cancelled.
    void finish() const;

private:
    friend class MeetingDetailView;
    std::function<void()> m_finish;
    std::shared_ptr<bool> m_cancelled;
    CancellationToken m_token;
};

// Views the detail pane hosts that other parts of the application draw; any
// of them may be absent.
struct MeetingDetailHostedViews {
    // The transcript tab, for a record, the segments to mark and a rename call.
    std::function<MeetingRecordView *(const MeetingRecord &, const QSet<QUuid> &, std::function<void(const QString &)>)>
        transcript;
    // The live coach panel, shown while the meeting is live.
    std::function<QWidget *(MeetingNotesCoordinating &, const QUuid &meetingID)> coach;
    // The summary of the shown record's notes, or the text that stands for
    // none; it reads the view's record, operation and tab.
    std::function<MeetingRecordView *(MeetingDetailView &, MeetingNotesCoordinating &)> summary;
};

// One stored meeting in the page's detail pane: header with tabs, Export and
// More menus, then the transcript or the summary column with its banners and
// recording section. Built for one meeting id; new values of the same meeting
// arrive through setRecord and keep the view's state.
class MeetingDetailView final : public QWidget {
    Q_OBJECT

public:
    enum class DetailTab { summary, transcript };
    // Asks the user to confirm deleting; true to delete.
    using DeleteConfirmation = std::function<bool(QWidget *parent)>;

    MeetingDetailView(MeetingNotesCoordinating &coordinator, const MeetingRecord &record,
                      MeetingDetailHostedViews hosted = {}, bool increasedContrast = false, QWidget *parent = nullptr);
    ~MeetingDetailView() override;

    static QString exportLabel(MeetingNoteExportFormat format);
    // The delete confirmation, not yet shown.
    static DestructiveConfirmation *makeDeleteConfirmation(QWidget *parent);
    // Asks with that confirmation, modally.
    static bool confirmDeleteWithMessageBox(QWidget *parent);

    void setDeleteConfirmation(DeleteConfirmation confirmation) { m_confirmDelete = std::move(confirmation); }
    void setRecord(const MeetingRecord &record);
    const MeetingRecord &record() const { return m_record; }
    // Restyles the view and the views it hosts, in place, for the desktop's
    // contrast and transparency preferences.
    void setDisplay(const DisplayAccessibilityOptions &display);
    const DisplayAccessibilityOptions &display() const { return m_display; }

    DetailTab tab() const { return m_tab; }
    void setTab(DetailTab tab);
    const QSet<QUuid> &selectedActions() const { return m_selectedActions; }
    void setSelectedActions(const QSet<QUuid> &selected) { m_selectedActions = selected; }
    // The transcript lines marked as summary sources.
    const QSet<QUuid> &highlightedSegments() const { return m_highlightedSegments; }
    // Marks exactly `segments` and opens the transcript on them.
    void showSourceLines(const QSet<QUuid> &segments);

    // One long operation at a time: starting one cancels the previous.
    void run(const QString &kind, std::function<void(MeetingOperationHandle)> action);
    void cancelOperation();
    const std::optional<QUuid> &operationID() const { return m_operationID; }
    const std::optional<QString> &operationKind() const { return m_operationKind; }
    bool hasOperation() const { return m_operationCancelled != nullptr; }

    // Sheet pieces shared by the meeting sheets.
    static QWidget *sheetHeader(const QString &title, const QString &subtitle);
    static QWidget *sheetMessage(const QString &text, bool loading);

    // Asks for confirmation, then deletes through the coordinator.
    void requestDelete();

    // The sheets: each opening starts afresh; closing the calendar or
    // reminders sheet cancels the running operation.
    void loadCalendar();
    void loadReminders();
    // Only for a separated speaker the roster names.
    void beginRename(const QString &speakerID);
    MeetingCalendarSheet *calendarSheet() const;
    MeetingRemindersSheet *remindersSheet() const;
    MeetingRenameSheet *renameSheet() const;
    MeetingCalendarRow *calendarRow() const { return m_calendarRow; }

    QLabel *titleLabel() const { return m_title; }
    QLabel *dateLabel() const { return m_dateLabels[0]; }
    // The length, in digits of equal width, and its status, in the text's own.
    QLabel *durationLabel() const { return m_durationLabels[0]; }
    QLabel *statusLabel() const { return m_statusLabels[0]; }
    QString lengthAndStatus() const;
    FirstFittingStack *dateAndLength() const { return m_dateAndLength; }
    QPushButton *tabButton(DetailTab tab) const;
    QToolButton *exportButton() const { return m_export; }
    QToolButton *moreButton() const { return m_more; }
    QAction *deleteAction() const { return m_delete; }
    MeetingStateBanners *banners() const { return m_banners; }
    MeetingRecordingSection *recordingSection() const { return m_recording; }
    QWidget *coachPanel() const { return m_coach; }

signals:
    // The transcript asked to rename one of its speakers.
    void renameSpeakerRequested(const QString &speakerID);
    // The record or the running operation changed.
    void changed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildDateAndLength(int index, bool row);
    QMenu *buildExportMenu();
    void refresh();
    void refreshTabContent();
    void clearOperation();
    // Cancels the running operation without announcing it.
    void abandonOperation();
    QList<QUuid> actionItemIDs() const;

    MeetingNotesCoordinating &m_coordinator;
    MeetingRecord m_record;
    MeetingDetailHostedViews m_hosted;
    DeleteConfirmation m_confirmDelete = &MeetingDetailView::confirmDeleteWithMessageBox;
    DetailTab m_tab = DetailTab::summary;
    DisplayAccessibilityOptions m_display;
    bool m_appeared = false;
    QSet<QUuid> m_selectedActions;
    QSet<QUuid> m_highlightedSegments;
    std::shared_ptr<bool> m_operationCancelled;
    std::optional<QUuid> m_operationID;
    std::optional<QString> m_operationKind;
    CancellationToken m_operationToken;

    QLabel *m_title = nullptr;
    QLabel *m_dateLabels[2] = {};
    QLabel *m_durationLabels[2] = {};
    QLabel *m_statusLabels[2] = {};
    FirstFittingStack *m_dateAndLength = nullptr;
    QPushButton *m_summaryTab = nullptr;
    QPushButton *m_transcriptTab = nullptr;
    QToolButton *m_export = nullptr;
    QToolButton *m_more = nullptr;
    QAction *m_delete = nullptr;
    QVBoxLayout *m_coachSlot = nullptr;
    QWidget *m_coach = nullptr;
    QStackedWidget *m_content = nullptr;
    MeetingRecordView *m_transcript = nullptr;
    // Stands for the transcript when no transcript view is hosted.
    QWidget *m_noTranscript = nullptr;
    QScrollArea *m_summaryScroll = nullptr;
    QVBoxLayout *m_summarySlot = nullptr;
    MeetingRecordView *m_summary = nullptr;
    MeetingStateBanners *m_banners = nullptr;
    MeetingCalendarRow *m_calendarRow = nullptr;
    QPointer<MeetingCalendarSheet> m_calendarSheet;
    QPointer<MeetingRemindersSheet> m_remindersSheet;
    QPointer<MeetingRenameSheet> m_renameSheet;
    MeetingRecordingSection *m_recording = nullptr;
};

} // namespace vrell
