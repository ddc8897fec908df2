#include "WorkspaceWindow.h"

#include "UI/Brand/WorkspaceHeader.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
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
}

void WorkspaceWindow::setMenuBar(QMenuBar *menuBar)
{
    layout()->setMenuBar(menuBar);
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

WorkspacePlaceholderPage::WorkspacePlaceholderPage(const QString &accountName, const QString &accountEmail,
                                                   bool isSettingUp, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(16);
    const QString subtitle = isSettingUp ? QStringLiteral("Finish setting up dictation for this account.")
                                         : QStringLiteral("Settings for this account will appear here.");
    layout->addWidget(new WorkspaceHeader(QStringLiteral("Velmora Vrell"), subtitle, this));

    auto *account = new QLabel(this);
    account->setTextFormat(Qt::PlainText);
    account->setText(accountName.isEmpty() ? accountEmail : accountName + QStringLiteral("\n") + accountEmail);
    account->setObjectName(QStringLiteral("account"));
    layout->addWidget(account);

    auto *buttons = new QHBoxLayout;
    if (isSettingUp) {
        auto *finish = new QPushButton(QStringLiteral("Finish Setup"), this);
        finish->setObjectName(QStringLiteral("finishSetup"));
        connect(finish, &QPushButton::clicked, this, &WorkspacePlaceholderPage::finishSetupRequested);
        buttons->addWidget(finish);
    }
    auto *signOut = new QPushButton(QStringLiteral("Sign Out"), this);
    signOut->setObjectName(QStringLiteral("signOut"));
    connect(signOut, &QPushButton::clicked, this, &WorkspacePlaceholderPage::signOutRequested);
    buttons->addWidget(signOut);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();
}

} // namespace vrell
