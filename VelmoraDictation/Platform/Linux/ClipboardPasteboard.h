#pragma once

#include "Platform/Pasteboard.h"

#include <QObject>

class QClipboard;

namespace vrell {

// The system clipboard through QClipboard. Every format an owner offers is
// saved and offered again on restore.
class ClipboardPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit ClipboardPasteboard(QClipboard &clipboard, QObject *parent = nullptr);

    PasteboardContents contents() const override;
    void setContents(const PasteboardContents &contents) override;
    void setPlainText(const QString &text) override;
    void setPrimarySelection(const QString &text) override;
    qint64 changeCount() const override;

private:
    QClipboard &m_clipboard;
    qint64 m_changeCount = 0;
};

} // namespace vrell
