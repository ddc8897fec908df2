/*
 * Starts a Python helper that shows two windows and follows them through the lines it prints. Each
 * query drains the process's output into m_output and searches that whole history again, so asking
 * about one window loses nothing told about the other.
 */
#include "TwoFieldWindows.h"

#include "ToldLines.h"
#include "WaitForEvent.h"
#include "WaitScale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>

namespace vrell::testing {

TwoFieldWindows::TwoFieldWindows(const QString &firstTitle, const QString &secondTitle)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Ours, for libatspi: a window the desktop started has none, and joins
    // the session's accessibility bus by itself.
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    environment.insert(QStringLiteral("VRELL_FIELD_SECOND_WINDOW"), secondTitle);
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(VRELL_TEST_SUPPORT_DIR "/wayland-text-field.py"), firstTitle});
}

TwoFieldWindows::~TwoFieldWindows()
{
    // Closes the helper's input and gives it a scaled ten seconds to end before killing it. The
    // last wait lets a killed process finish before QProcess is destroyed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(scaledMilliseconds(10000)))
        m_process.kill();
    m_process.waitForFinished();
}

bool TwoFieldWindows::waitUntilFocused()
{
    return waitForEvent([this] { return !toldLines(Window::first, "ready").isEmpty(); });
}

QList<QByteArray> TwoFieldWindows::toldLines(Window window, const QByteArray &what)
{
    return vrell::testing::toldLines(m_process, m_output, (window == Window::second ? "second " : "") + what);
}

QStringList TwoFieldWindows::pressedKeys(Window window)
{
    QStringList keys;
    for (const QByteArray &name : toldLines(window, "pressed "))
        keys.append(QString::fromUtf8(name));
    return keys;
}

QStringList TwoFieldWindows::texts(Window window)
{
    QStringList texts;
    for (const QByteArray &json : toldLines(window, "text ")) {
        // The brackets make the bare string a document fromJson() accepts: "hi" becomes ["hi"].
        const QJsonArray text = QJsonDocument::fromJson("[" + json + "]").array();
        if (!text.isEmpty())
            texts.append(text.first().toString());
    }
    return texts;
}

QString TwoFieldWindows::lastText(Window window)
{
    const QStringList told = texts(window);
    return told.isEmpty() ? QString() : told.last();
}

bool TwoFieldWindows::isActive(Window window)
{
    // For the first window the empty prefix also lets the other's lines through, but "second
    // active" equals neither word below.
    const QList<QByteArray> lines = toldLines(window, "");
    // Newest first, so the latest report decides.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (*line == "active" || *line == "inactive")
            return *line == "active";
    }
    return false;
}

} // namespace vrell::testing
