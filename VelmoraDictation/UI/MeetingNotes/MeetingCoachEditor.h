#pragma once

#include <QString>

class QPlainTextEdit;
class QWidget;

namespace vrell::MeetingCoachEditor {

// The guidance sheet's multi-line editor: body text on the reading
// background in a rounded, faintly outlined frame of a fixed height.
QPlainTextEdit *make(const QString &text, const QString &label, int height, QWidget *parent = nullptr);

} // namespace vrell::MeetingCoachEditor
