#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

class QMenuBar;

namespace vrell {

// The application's one ordinary window. Its page is handed in and replaced
// whole; closing only hides it (or minimises it, when asked to), so it is
// shown again as it was.
class WorkspaceWindow final : public QWidget {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Velmora Vrell");
    static constexpr QSize contentSize{1000, 700};
    static constexpr QSize minimumContentSize{840, 600};

    explicit WorkspaceWindow(QWidget *parent = nullptr);

    // Takes ownership of the window's menu bar.
    void setMenuBar(QMenuBar *menuBar);
    // Takes ownership; the previous page is deleted.
    void setPage(QWidget *page);
    QWidget *page() const { return m_page; }

    // Without a tray icon the window is the user's only way back to the
    // application and to Quit: closing then minimises it, keeping its
    // taskbar button, instead of hiding it.
    void setMinimizesOnClose(bool minimizes) { m_minimizesOnClose = minimizes; }

    // Centres the window on the screen under the pointer (else the primary
    // screen), a little above the middle, shrunk to fit its available area
    // where it can be, and brings it to the front.
    void present();

    // Where a window whose frame is `size` goes on a screen whose available
    // area is `available`: centred a little above the middle, moved inside
    // the area, and with its top-left corner (the title bar) inside when the
    // frame is larger than the area.
    static QPoint placement(const QRect &available, const QSize &size);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *m_page = nullptr;
    bool m_minimizesOnClose = false;
};

} // namespace vrell
