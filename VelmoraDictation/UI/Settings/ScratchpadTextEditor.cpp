/*
 * Extends QPlainTextEdit with a painted placeholder, focus on request and text that the owner can
 * replace. Edits by the user leave through textEdited, while replaceText() sets m_replacing so
 * that its own change is not reported back. A focus request waits in m_focusPending until the
 * editor is visible, and showEvent() tries it again.
 */
#include "ScratchpadTextEditor.h"

#include "UI/Brand/VelmoraBrand.h"

#include <QInputMethodEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>

namespace vrell {

ScratchpadTextEditor::ScratchpadTextEditor(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::body));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(inset, inset, inset, inset);
    document()->setDocumentMargin(0);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // Repaints the whole viewport, since the placeholder can cover more than the area of the
        // changed text.
        viewport()->update();
        if (!m_replacing)
            emit textEdited(toPlainText());
    });
}

void ScratchpadTextEditor::setPlaceholder(const QString &placeholder)
{
    if (placeholder == m_placeholder)
        return;
    m_placeholder = placeholder;
    viewport()->update();
}

bool ScratchpadTextEditor::showsPlaceholder() const
{
    return document()->isEmpty() && m_preedit.isEmpty();
}

// The selection is read as plain numbers first, because cursors move with the document when its
// content is replaced. With 5 to 9 selected and a new text of 7 characters, the result is 5 to 7;
// with 3 characters, a bare caret at 3. The caret ends up at the selection's end even if it was at
// the start before.
void ScratchpadTextEditor::replaceText(const QString &text)
{
    if (toPlainText() == text)
        return;
    const QTextCursor old = textCursor();
    const int oldLocation = old.selectionStart();
    const int oldLength = old.selectionEnd() - old.selectionStart();
    m_replacing = true;
    // setPlainText also empties the undo history: text replaced from outside
    // cannot be undone into the old content.
    setPlainText(text);
    m_replacing = false;
    // Qt puts the caret at the start; keep it where it was, inside the text.
    const int length = static_cast<int>(text.size());
    const int location = std::min(length, oldLocation);
    QTextCursor cursor(document());
    cursor.setPosition(location);
    cursor.setPosition(location + std::min(length - location, oldLength), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
    viewport()->update();
}

// The counter starts at 0, so a first request of 0 does nothing.
void ScratchpadTextEditor::setFocusRequest(int request)
{
    if (request == m_lastFocusRequest)
        return;
    m_lastFocusRequest = request;
    m_focusPending = true;
    takePendingFocus();
}

// Leaves the request pending while the editor or its window is hidden; clearing the flag first
// means it is used once.
void ScratchpadTextEditor::takePendingFocus()
{
    if (!m_focusPending || !isVisible() || !window()->isVisible())
        return;
    m_focusPending = false;
    setFocus(Qt::OtherFocusReason);
}

void ScratchpadTextEditor::showEvent(QShowEvent *event)
{
    QPlainTextEdit::showEvent(event);
    takePendingFocus();
}

void ScratchpadTextEditor::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    if (!showsPlaceholder())
        return;
    // Where the first typed character would stand, wrapping the same way.
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QRectF first = blockBoundingGeometry(document()->firstBlock()).translated(contentOffset());
    const QRectF area(first.left(), first.top(), viewport()->width() - first.left(), viewport()->height());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_placeholder);
}

void ScratchpadTextEditor::inputMethodEvent(QInputMethodEvent *event)
{
    // Stored before the base class handles the event: committing text emits textEdited from there,
    // and its receivers then see the current isComposing().
    m_preedit = event->preeditString();
    QPlainTextEdit::inputMethodEvent(event);
    viewport()->update();
}

void ScratchpadTextEditor::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    reportFocus(true);
}

void ScratchpadTextEditor::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    reportFocus(false);
}

// Queued, so receivers run from the event loop once Qt has finished moving the focus.
void ScratchpadTextEditor::reportFocus(bool focused)
{
    QPointer<ScratchpadTextEditor> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, focused] {
            if (self)
                emit self->focusChanged(focused);
        },
        Qt::QueuedConnection);
}

} // namespace vrell
