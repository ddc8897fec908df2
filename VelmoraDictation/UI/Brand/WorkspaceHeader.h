#pragma once

#include <QWidget>

class QLabel;

namespace vrell {

// A page's title and its subtitle, which wraps rather than being cut.
class WorkspaceHeader final : public QWidget {
    Q_OBJECT

public:
    WorkspaceHeader(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }

private:
    QLabel *m_title;
    QLabel *m_subtitle;
};

} // namespace vrell
