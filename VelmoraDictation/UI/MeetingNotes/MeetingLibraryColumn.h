#pragma once

#include "Meetings/MeetingModels.h"

#include <QList>
#include <QUuid>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vrell {

// The page's library column: the search box, the count header, one row per
// listed meeting and "No matches" under an emptied list. It shows what the
// page gives it and reports what the user does; the page keeps the search
// and the selection.
class MeetingLibraryColumn final : public QWidget {
    Q_OBJECT

public:
    explicit MeetingLibraryColumn(bool increasedContrast, QWidget *parent = nullptr);

    // Restyles the search box for the contrast preference.
    void setIncreasedContrast(bool increasedContrast);

    // Redraws for the listed meetings; the search field's text is replaced
    // only when it differs, so typing is never disturbed.
    void show(const QList<MeetingRecord> &listed, const QString &search, const std::optional<QUuid> &selection);

    // The call application's name, "Manual" or "Call".
    static QString appName(const MeetingRecord &record);
    // One list row for a meeting.
    static QWidget *libraryRow(const MeetingRecord &record);

    QLineEdit *searchField() const { return m_search; }
    QPushButton *clearButton() const { return m_clear; }
    QLabel *headerLabel() const { return m_header; }
    QLabel *countLabel() const { return m_count; }
    QListWidget *list() const { return m_list; }
    QLabel *noMatchesLabel() const { return m_noMatches; }

signals:
    void searchEdited(const QString &text);
    // Return in the search field.
    void searchSubmitted();
    // Escape in the search field.
    void searchEscaped();
    void clearRequested();
    void rowChosen(const QUuid &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitRows();
    // The selected row's texts in the highlight's own text colour.
    void tintSelectedRow();

    QLineEdit *m_search;
    QPushButton *m_clear;
    QLabel *m_header;
    QLabel *m_count;
    QListWidget *m_list = nullptr;
    QLabel *m_noMatches;
    QList<MeetingRecord> m_shown;
    bool m_updating = false;
    QWidget *m_plate = nullptr;
};

} // namespace vrell
