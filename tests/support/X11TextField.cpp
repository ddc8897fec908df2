/*
 * Runs a text field on X11 as a child process and answers a test's questions from the lines it
 * prints. The queries share toldLines, which keeps the output in one buffer, so lines told earlier
 * still count. The waits also end when the process does, and then look once more to tell success
 * from an early end.
 */
#include "X11TextField.h"

#include "ToldLines.h"
#include "WaitForEvent.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vrell::testing {

X11TextField::X11TextField(int stallMilliseconds)
{
    QStringList arguments{QStringLiteral(VRELL_TEST_SUPPORT_DIR "/x11-text-field.py")};
    // Without a stall the option is left out altogether.
    if (stallMilliseconds > 0)
        arguments << QStringLiteral("--stall-ms") << QString::number(stallMilliseconds);
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
}

X11TextField::~X11TextField()
{
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(scaledMilliseconds(10000)))
        m_process.kill();
    m_process.waitForFinished();
}

bool X11TextField::waitUntilFocused()
{
    return waitForEvent([this] { return !toldLines("ready").isEmpty() || m_process.state() == QProcess::NotRunning; })
        && !toldLines("ready").isEmpty();
}

bool X11TextField::waitForText(const QString &text)
{
    // `this->` is needed because the parameter hides the method of the same name.
    return waitForEvent([&] { return this->text() == text || m_process.state() == QProcess::NotRunning; })
        && this->text() == text;
}

bool X11TextField::waitUntilConfirmed()
{
    return waitForEvent(
               [this] { return !toldLines("activated").isEmpty() || m_process.state() == QProcess::NotRunning; })
        && !toldLines("activated").isEmpty();
}

QString X11TextField::text()
{
    const QList<QByteArray> texts = toldLines("text ");
    if (texts.isEmpty())
        return {};
    // Brackets turn the lone JSON string into a document that Qt can parse.
    const QJsonArray text = QJsonDocument::fromJson("[" + texts.last() + "]").array();
    return text.isEmpty() ? QString() : text.first().toString();
}

QList<X11TextField::KeyPress> X11TextField::keyPresses()
{
    QList<KeyPress> presses;
    for (const QByteArray &line : toldLines("key ")) {
        const QList<QByteArray> fields = line.split(' ');
        // A line "a 4" gives the name "a" and the state 4; one without exactly two fields is
        // skipped.
        if (fields.size() == 2)
            presses.append({QString::fromUtf8(fields[0]), fields[1].toUInt()});
    }
    return presses;
}

QList<QByteArray> X11TextField::toldLines(const QByteArray &prefix)
{
    return vrell::testing::toldLines(m_process, m_output, prefix);
}

} // namespace vrell::testing
