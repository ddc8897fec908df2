#pragma once

#include "MeetingCoach/MeetingCoachGuidance.h"

#include <QFrame>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vrell {

// One topic note of the guidance sheet, edited in place: name with its
// "Remove" button, keywords, the note and its character counter.
class MeetingCoachTopicCard final : public QFrame {
    Q_OBJECT

public:
    static constexpr qsizetype noteLimit = 1000;

    explicit MeetingCoachTopicCard(const MeetingCoachTopic &topic, QWidget *parent = nullptr);

    const MeetingCoachTopic &topic() const { return m_topic; }

    QLineEdit *titleField() const { return m_title; }
    QPushButton *removeButton() const { return m_remove; }
    QLineEdit *keywordsField() const { return m_keywords; }
    QPlainTextEdit *noteEditor() const { return m_note; }
    QLabel *counter() const { return m_counter; }

signals:
    void edited(const MeetingCoachTopic &topic);
    void removeRequested(const QUuid &id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    MeetingCoachTopic m_topic;
    QLineEdit *m_title = nullptr;
    QPushButton *m_remove = nullptr;
    QLineEdit *m_keywords = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QLabel *m_counter = nullptr;
};

} // namespace vrell
