#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace vrell {

// Everything on the pasteboard: one map of format (MIME type) to bytes per item.
struct PasteboardContents {
    QList<QMap<QString, QByteArray>> items;

    friend bool operator==(const PasteboardContents &, const PasteboardContents &) = default;
};

// The system clipboard as the injector needs it.
class Pasteboard {
public:
    using ContentsHandler = std::function<void(std::optional<PasteboardContents>)>;

    virtual ~Pasteboard() = default;

    virtual PasteboardContents contents() const = 0;
    // The contents without holding up the caller: `done` gets them on the
    // caller's thread (at once when they are at hand), or nothing when the
    // clipboard's owner did not hand them over within `deadline`.
    virtual void readContents(std::chrono::milliseconds deadline, ContentsHandler done)
    {
        (void)deadline;
        done(contents());
    }
    // Runs `handler` after each change for as long as `context` lives; a
    // pasteboard that cannot tell when it changes never runs it.
    virtual void observeChanges(QObject *context, std::function<void()> handler)
    {
        (void)context;
        (void)handler;
    }
    // Runs `handler` with the change count of what this process wrote each
    // time another application is handed it as the clipboard (a paste reading
    // it), for as long as `context` lives; a pasteboard that cannot tell
    // never runs it.
    virtual void observeTransfers(QObject *context, std::function<void(qint64 changeCount)> handler)
    {
        (void)context;
        (void)handler;
    }
    // Whether observeTransfers() tells anything here.
    virtual bool tellsTransfers() const { return false; }
    // Clears the pasteboard and writes `contents` (nothing when it has no items).
    virtual void setContents(const PasteboardContents &contents) = 0;
    // Clears the pasteboard and puts `text` on it as plain text; false when
    // other applications would not see it there (the desktop lets this
    // process own no clipboard now), and then nothing was changed.
    virtual bool setPlainText(const QString &text) = 0;
    // As setPlainText(), for a paste into the window active now: where the
    // desktop tells of switches, a paste asked for after another window was
    // made active is handed nothing and told to no observer.
    virtual bool setPlainTextForActiveWindow(const QString &text) { return setPlainText(text); }
    // Offers `text` as the primary selection too (the X11 selection of the
    // last selected text), which some terminals paste instead of the clipboard.
    virtual void setPrimarySelection(const QString &text) = 0;
    // As setPrimarySelection(), for a paste into the window active now, as
    // setPlainTextForActiveWindow() is.
    virtual void setPrimarySelectionForActiveWindow(const QString &text) { setPrimarySelection(text); }
    // Grows whenever anyone, this application included, writes the pasteboard.
    virtual qint64 changeCount() const = 0;
};

} // namespace vrell
