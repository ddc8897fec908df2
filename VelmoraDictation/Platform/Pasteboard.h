#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace vrell {

// Everything on the pasteboard: one map of format (MIME type) to bytes per item.
struct PasteboardContents {
    QList<QMap<QString, QByteArray>> items;

    friend bool operator==(const PasteboardContents &, const PasteboardContents &) = default;
};

// The system clipboard as the injector needs it.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual PasteboardContents contents() const = 0;
    // Clears the pasteboard and writes `contents` (nothing when it has no items).
    virtual void setContents(const PasteboardContents &contents) = 0;
    // Clears the pasteboard and puts `text` on it as plain text.
    virtual void setPlainText(const QString &text) = 0;
    // Offers `text` as the primary selection too (the X11 selection of the
    // last selected text), which some terminals paste instead of the clipboard.
    virtual void setPrimarySelection(const QString &text) = 0;
    // Grows whenever anyone, this application included, writes the pasteboard.
    virtual qint64 changeCount() const = 0;
};

} // namespace vrell
