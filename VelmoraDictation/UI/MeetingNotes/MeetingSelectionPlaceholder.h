#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vrell {

class VelmoraIcon;

// The detail pane while no listed meeting is selected: an invitation to
// choose one, or, under a search, that nothing was found.
class MeetingSelectionPlaceholder final : public QWidget {
    Q_OBJECT

public:
    explicit MeetingSelectionPlaceholder(QWidget *parent = nullptr);

    // A search of only spaces still counts as a search.
    void setSearching(bool searching);

    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *clearButton() const { return m_clear; }

signals:
    void clearRequested();

private:
    VelmoraIcon *m_notebook;
    VelmoraIcon *m_glass;
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_clear;
};

} // namespace vrell
