#include "WorkspaceWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vrell {

WorkspaceWindow::WorkspaceWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(title);
    setMinimumSize(minimumContentSize);
    resize(contentSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The desktop's close-window keys (Ctrl+W), through closeEvent like the
    // title bar's button.
    auto *closeWindow = new QAction(this);
    closeWindow->setShortcuts(QKeySequence::Close);
    closeWindow->setShortcutContext(Qt::WindowShortcut);
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    addAction(closeWindow);
}

void WorkspaceWindow::setMenuBar(QMenuBar *menuBar)
{
    layout()->setMenuBar(menuBar);
    // The sizes are the page's: the menu bar comes on top, or the page (the
    // settings sidebar's foot first) is cut at the smallest size.
    setMinimumSize(minimumContentSize + QSize(0, menuBar ? menuBar->sizeHint().height() : 0));
    resize(size().expandedTo(minimumSize()));
}

void WorkspaceWindow::setPage(QWidget *page)
{
    if (m_page) {
        layout()->removeWidget(m_page);
        m_page->deleteLater();
    }
    m_page = page;
    if (m_page)
        layout()->addWidget(m_page);
}

QPoint WorkspaceWindow::placement(const QRect &available, const QSize &size)
{
    const double x = available.x() + available.width() / 2.0 - size.width() / 2.0;
    // Screen y grows downwards, so "above the middle" subtracts.
    const double y = available.y() + available.height() / 2.0 - size.height() / 2.0 - 0.04 * available.height();
    const auto inside = [](long centred, int first, int extent, int length) {
        return static_cast<int>(std::max<long>(first, std::min<long>(centred, first + extent - length)));
    };
    return {inside(std::lround(x), available.x(), available.width(), size.width()),
            inside(std::lround(y), available.y(), available.height(), size.height())};
}

void WorkspaceWindow::closeEvent(QCloseEvent *event)
{
    if (!m_minimizesOnClose) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    showMinimized();
}

void WorkspaceWindow::present()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        // The window manager's frame, once the window has been shown.
        const QSize frame = frameGeometry().size() - size();
        resize(size().boundedTo(available.size() - frame).expandedTo(minimumSize()));
        move(placement(available, size() + frame));
    }
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

} // namespace vrell
