#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace vrell {

// The panes' search box: a magnifying glass, a borderless field and, while
// the field holds text, a button that empties it.
class SearchField final : public QWidget {
    Q_OBJECT

public:
    explicit SearchField(const QString &placeholder, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    void setPlaceholder(const QString &placeholder);

signals:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *m_field;
    QToolButton *m_clear;
};

} // namespace vrell
