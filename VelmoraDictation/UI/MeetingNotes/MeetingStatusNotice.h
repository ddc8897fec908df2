#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vrell {

// The coordinator's status message while it is idle, with a button that
// dismisses that text.
class MeetingStatusNotice final : public QWidget {
    Q_OBJECT

public:
    explicit MeetingStatusNotice(QWidget *parent = nullptr);

    void setMessage(const QString &message);
    const QString &message() const { return m_message; }
    QLabel *messageLabel() const { return m_text; }
    QPushButton *dismissButton() const { return m_dismiss; }

signals:
    void dismissed(const QString &message);

private:
    QString m_message;
    QLabel *m_text;
    QPushButton *m_dismiss;
};

} // namespace vrell
