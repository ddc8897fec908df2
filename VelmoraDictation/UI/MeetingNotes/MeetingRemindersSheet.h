#pragma once

#include "MeetingLibrary/MeetingReminderList.h"
#include "MeetingLibrary/MeetingReminderWriteResult.h"
#include "MeetingSheet.h"
#include "Meetings/MeetingModels.h"

#include <QHash>
#include <QList>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace vrell {

class MeetingNotesCoordinating;

// Copies chosen action items of the meeting's notes into one writable
// reminders list: loads the lists as the view's "lists" operation, writes as
// its "reminders" operation, and keeps exactly the failed items checked for
// a retry. The check marks are the view's selected actions.
class MeetingRemindersSheet final : public MeetingSheet {
    Q_OBJECT

public:
    MeetingRemindersSheet(MeetingDetailView &view, MeetingNotesCoordinating &coordinator);

    // Starts loading the lists, replacing the view's running operation.
    void loadLists();
    // Writes the checked items that are still action items to the chosen list.
    void addReminders();

    // "<created> added · <existing> already in Reminders · <failed> need retry".
    static QString resultLine(const MeetingReminderWriteResult &result);

    const QList<MeetingReminderList> &lists() const { return m_lists; }
    const QString &listID() const { return m_listID; }
    void chooseList(const QString &listID);
    void setChecked(const QUuid &actionItemID, bool checked);
    const std::optional<QString> &resultMessage() const { return m_resultMessage; }
    const QList<MeetingReminderOutcome> &failures() const { return m_failures; }

    // The destination area's text while it shows no picker, else empty.
    QString destinationMessage() const;
    QComboBox *picker() const { return m_picker; }
    QCheckBox *checkBox(const QUuid &actionItemID) const { return m_checks.value(actionItemID); }
    // The texts under an item's task: the owner note and the failure.
    QStringList notesOf(const QUuid &actionItemID) const;
    QLabel *resultLabel() const { return m_result; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *addButton() const { return m_add; }
    QWidget *addingIndicator() const { return m_adding; }

private:
    void applyLists(const QList<MeetingReminderList> &lists);
    void applyWrite(const std::optional<MeetingReminderWriteResult> &result);
    void refresh();
    void rebuildRows();
    QWidget *reminderChoice(const MeetingActionItem &item);
    QList<MeetingActionItem> actionItems() const;
    // Whether the picker names one of the loaded lists.
    bool listChosen() const;

    MeetingNotesCoordinating &m_coordinator;
    QList<MeetingReminderList> m_lists;
    QString m_listID;
    std::optional<QString> m_resultMessage;
    QList<MeetingReminderOutcome> m_failures;

    QStackedLayout *m_destination;
    QWidget *m_loading;
    QLabel *m_noLists;
    QComboBox *m_picker;
    QVBoxLayout *m_rows;
    QWidget *m_rowsHolder = nullptr;
    QList<MeetingActionItem> m_shownItems;
    QList<MeetingReminderOutcome> m_shownFailures;
    QHash<QUuid, QCheckBox *> m_checks;
    QHash<QUuid, QStringList> m_notes;
    QLabel *m_result;
    QPushButton *m_close;
    QWidget *m_adding;
    QPushButton *m_add;
};

} // namespace vrell
