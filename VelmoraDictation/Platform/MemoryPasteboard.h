#pragma once

#include "Platform/Pasteboard.h"

namespace vrell {

// A pasteboard that lives only in this process: the self-test exercises the
// paste injector on it so the user's clipboard is never touched.
class MemoryPasteboard final : public Pasteboard {
public:
    static inline const QString plainTextFormat = QStringLiteral("text/plain");

    PasteboardContents contents() const override;
    void setContents(const PasteboardContents &contents) override;
    bool setPlainText(const QString &text) override;
    void setPrimarySelection(const QString &text) override;
    qint64 changeCount() const override;

    // The first item's plain text, or nothing.
    std::optional<QString> plainText() const;
    const QString &primarySelection() const { return m_primarySelection; }

private:
    PasteboardContents m_contents;
    qint64 m_changeCount = 0;
    QString m_primarySelection;
};

} // namespace vrell
