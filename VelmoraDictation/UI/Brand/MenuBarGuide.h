#pragma once

#include <QWidget>
#include <functional>

class QPushButton;

namespace vrell {

// Explains, with a drawing of the menu bar and the open status menu, how to
// reopen the window once it is closed. The close button appears only when
// there is a close action.
class MenuBarGuide final : public QWidget {
    Q_OBJECT

public:
    explicit MenuBarGuide(std::function<void()> onClose = {}, QWidget *parent = nullptr);

    QPushButton *closeButton() const { return m_closeButton; }

private:
    QPushButton *m_closeButton = nullptr;
};

// The drawing: menu bar, connector, miniature status menu and caption.
class MenuBarIllustration final : public QWidget {
    Q_OBJECT

public:
    static constexpr int illustrationHeight = 170;
    // The status icon's centre lies this far left of the bar's right edge.
    static constexpr int statusIconOffset = 147;
    static constexpr int menuWidth = 252;

    explicit MenuBarIllustration(QWidget *parent = nullptr);

    QRectF statusIconBox() const;
    QRectF menuRect() const;
    QRectF connectorRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintMenuBar(QPainter &painter) const;
    void paintMenu(QPainter &painter) const;
};

} // namespace vrell
