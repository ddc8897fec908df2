#pragma once

#include "Platform/Pasteboard.h"

#include <QObject>

class QClipboard;

namespace vrell {

// The system clipboard through QClipboard. contents() copies every format the
// owner offers; readContents() copies what a restore needs on a worker, over
// an X connection of its own, so the owner's pace never holds up this thread
// (elsewhere than on X11 it reads through QClipboard). On a Wayland display Qt's
// clipboard reaches other applications only while one of our windows has
// focus, so text is refused without it rather than reported as set.
class ClipboardPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit ClipboardPasteboard(QClipboard &clipboard, QObject *parent = nullptr);

    PasteboardContents contents() const override;
    void readContents(std::chrono::milliseconds deadline, ContentsHandler done) override;
    void observeChanges(QObject *context, std::function<void()> handler) override;
    void setContents(const PasteboardContents &contents) override;
    bool setPlainText(const QString &text) override;
    void setPrimarySelection(const QString &text) override;
    qint64 changeCount() const override;

signals:
    void changed();

private:
    QClipboard &m_clipboard;
    qint64 m_changeCount = 0;
};

} // namespace vrell
