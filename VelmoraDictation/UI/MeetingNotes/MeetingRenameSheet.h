#pragma once

#include "MeetingSheet.h"
#include "Meetings/MeetingModels.h"

#include <QList>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vrell {

class MeetingNotesCoordinating;

// Names one separated speaker of the meeting: the field starts with the
// roster's name, the linked event's attendees are offered as names, and a
// valid name goes to the coordinator as the sheet closes. Nothing is saved
// on any other way out.
class MeetingRenameSheet final : public MeetingSheet {
    Q_OBJECT

public:
    static constexpr qsizetype maximumLength = 80;

    MeetingRenameSheet(MeetingDetailView &view, MeetingNotesCoordinating &coordinator, QString speakerID);

    // Only separated speakers the record's roster names can be renamed.
    static bool canRename(const MeetingRecord &record, const QString &speakerID);
    // The typed name with its whitespace runs folded into single spaces and
    // its ends trimmed.
    static QString normalised(const QString &typed);
    // The normalised name when it may be saved: not empty, at most 80
    // characters, no control or format characters.
    static std::optional<QString> validName(const QString &typed);
    // Characters as the user sees them.
    static qsizetype characterCount(const QString &text);

    const QString &speakerID() const { return m_speakerID; }
    QLineEdit *nameField() const { return m_name; }
    QLabel *tooLongHint() const { return m_tooLong; }
    const QList<QPushButton *> &suggestions() const { return m_suggestions; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }

    // Saves a valid name and closes; does nothing otherwise.
    void saveSpeaker();

private:
    void refresh();

    MeetingNotesCoordinating &m_coordinator;
    QString m_speakerID;
    QLineEdit *m_name;
    QLabel *m_tooLong;
    QList<QPushButton *> m_suggestions;
    QPushButton *m_cancel;
    QPushButton *m_save;
};

} // namespace vrell
