#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vrell::testing {

// Two windows with one field each, both of one GTK 3 process on the
// compositor (wayland-text-field.py with a second window), as an
// application with two chat or mail windows open: the second one shown
// first, the first one then in front of it and focused.
class TwoFieldWindows {
public:
    enum class Window { first, second };

    TwoFieldWindows(const QString &firstTitle, const QString &secondTitle);
    ~TwoFieldWindows();
    TwoFieldWindows(const TwoFieldWindows &) = delete;
    TwoFieldWindows &operator=(const TwoFieldWindows &) = delete;

    // Both are shown, the first one active with its field focused.
    bool waitUntilFocused();
    qint64 processIdentifier() const { return m_process.processId(); }
    // The keysym names of the keys this window was given, as far as it has told them.
    QStringList pressedKeys(Window window);
    // Every text this window's field has held so far, in order.
    QStringList texts(Window window);
    // The last of them; empty before any.
    QString lastText(Window window);
    // Whether this window has focus, as it last told.
    bool isActive(Window window);

private:
    QList<QByteArray> toldLines(Window window, const QByteArray &what);

    QProcess m_process;
    QByteArray m_output;
};

} // namespace vrell::testing
