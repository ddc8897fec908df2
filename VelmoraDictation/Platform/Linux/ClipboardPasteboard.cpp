#include "ClipboardPasteboard.h"

#include "PoolTask.h"
#include "WaylandSession.h"
#include "X11ClipboardReader.h"

#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMimeData>

namespace vrell {

ClipboardPasteboard::ClipboardPasteboard(QClipboard &clipboard, QObject *parent)
    : QObject(parent)
    , m_clipboard(clipboard)
{
    connect(&m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard)
            return;
        ++m_changeCount;
        emit changed();
    });
}

PasteboardContents ClipboardPasteboard::contents() const
{
    PasteboardContents contents;
    const QMimeData *data = m_clipboard.mimeData(QClipboard::Clipboard);
    if (!data)
        return contents;
    QMap<QString, QByteArray> item;
    for (const QString &format : data->formats()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isNull())
            item.insert(format, bytes);
    }
    if (!item.isEmpty())
        contents.items.append(item);
    return contents;
}

void ClipboardPasteboard::readContents(std::chrono::milliseconds deadline, ContentsHandler done)
{
    // Only an X11 clipboard can be read over a connection of our own.
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        done(contents());
        return;
    }
    using Result = std::optional<PasteboardContents>;
    const X11ClipboardReader::Deadline until = std::chrono::steady_clock::now() + deadline;
    // Gone with the pasteboard, so a late result is dropped.
    auto *watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, done = std::move(done)] {
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(runOnPool([until] { return X11ClipboardReader::read(until); }));
}

void ClipboardPasteboard::observeChanges(QObject *context, std::function<void()> handler)
{
    connect(this, &ClipboardPasteboard::changed, context, std::move(handler));
}

void ClipboardPasteboard::setContents(const PasteboardContents &contents)
{
    // The X11 clipboard holds one item; a snapshot taken here never has more.
    if (contents.items.isEmpty()) {
        m_clipboard.clear(QClipboard::Clipboard);
        return;
    }
    auto *data = new QMimeData;
    for (auto format = contents.items.first().constBegin(); format != contents.items.first().constEnd(); ++format)
        data->setData(format.key(), format.value());
    m_clipboard.setMimeData(data, QClipboard::Clipboard);
}

bool ClipboardPasteboard::setPlainText(const QString &text)
{
    // Qt would report the text as ours while others keep the old contents.
    // Our windows may run on XWayland there, whose clipboard reaching the
    // session's own applications without our focus is not known either.
    const QString platform = QGuiApplication::platformName();
    const bool onWayland = platform == QStringLiteral("wayland")
        || (platform == QStringLiteral("xcb") && WaylandSession::isActive());
    if (onWayland && !QGuiApplication::focusWindow())
        return false;
    m_clipboard.setText(text, QClipboard::Clipboard);
    return true;
}

void ClipboardPasteboard::setPrimarySelection(const QString &text)
{
    if (m_clipboard.supportsSelection())
        m_clipboard.setText(text, QClipboard::Selection);
}

qint64 ClipboardPasteboard::changeCount() const
{
    return m_changeCount;
}

} // namespace vrell
