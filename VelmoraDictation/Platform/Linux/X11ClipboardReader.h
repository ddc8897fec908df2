#pragma once

#include "Platform/Pasteboard.h"

#include <QStringList>
#include <chrono>
#include <optional>

namespace vrell {

// Reads the CLIPBOARD selection over an X connection of its own, on the
// calling thread, so a slow or hung owner holds up only that thread and
// never past one deadline for the whole read.
class X11ClipboardReader {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // The formats a restore needs, saved as one item (none when the clipboard
    // is empty); nothing when there is no X server or the owner did not hand
    // every format over whole before `deadline`.
    static std::optional<PasteboardContents> read(Deadline deadline);

    // Out of the targets an owner offers, those a restore needs: one text
    // encoding (saved as UTF-8 "text/plain"), one image encoding (PNG when
    // offered) and every other MIME type. Selection plumbing and the other
    // encodings of the same text or picture are left out: owners convert
    // those on request, and a restored clipboard offers them again itself.
    static QStringList formatsToSave(const QStringList &targets);
    // The name a saved target is kept under.
    static QString savedFormat(const QString &target);
};

} // namespace vrell
