#pragma once

#include <QString>

namespace vrell {

// The desktop's clipboard as plain text.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    // Replaces the clipboard's contents.
    virtual void setText(const QString &text) = 0;
    virtual QString text() const = 0;

    // Puts `text` on the clipboard and reads it back: a clipboard that kept
    // something else (another owner took it, the write was refused) reports
    // failure instead of success.
    bool copy(const QString &text);
};

// The application's clipboard.
class SystemTextClipboard final : public TextClipboard {
public:
    void setText(const QString &text) override;
    QString text() const override;
};

} // namespace vrell
