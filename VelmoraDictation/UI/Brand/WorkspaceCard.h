#pragma once

#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace vrell {

// A titled card: surface background, 12-point rounded corners, a one-point
// border and 16 points of inset. Without a title it starts with its content.
class WorkspaceCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr int inset = 16;
    static constexpr int spacing = 12;
    static constexpr qreal radius = 12;

    explicit WorkspaceCard(const std::optional<QString> &title, QWidget *parent = nullptr);

    void addContent(QWidget *content);
    QVBoxLayout *contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

} // namespace vrell
