/*
 * Sets and reads the application's clipboard. copy goes through the virtual setText and text, so
 * its read-back check works for every implementation; without a clipboard, text is empty.
 */
#include "TextClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vrell {

bool TextClipboard::copy(const QString &text)
{
    setText(text);
    return this->text() == text;
}

void SystemTextClipboard::setText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

QString SystemTextClipboard::text() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

} // namespace vrell
