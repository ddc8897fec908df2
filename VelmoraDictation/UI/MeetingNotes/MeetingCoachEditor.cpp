/*
 * Creates a plain-text editor whose text, accessible name and fixed height come from the caller
 * and whose outline comes from its own palette.
 */
#include "MeetingCoachEditor.h"

#include "UI/Brand/VelmoraBrand.h"

#include <QPlainTextEdit>

namespace vrell::MeetingCoachEditor {

QPlainTextEdit *make(const QString &text, const QString &label, int height, QWidget *parent)
{
    auto *editor = new QPlainTextEdit(parent);
    editor->setPlainText(text);
    editor->setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::body));
    editor->setAccessibleName(label);
    editor->setFixedHeight(height);
    // Tab moves the focus on instead of inserting a tab character.
    editor->setTabChangesFocus(true);
    QColor outline = VelmoraBrand::primary(editor->palette());
    // The alpha reaches the style sheet because HexArgb writes it into the colour's name.
    outline.setAlphaF(0.15);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 6px; padding: 6px; }")
                              .arg(outline.name(QColor::HexArgb)));
    return editor;
}

} // namespace vrell::MeetingCoachEditor
