#pragma once

#include <QListView>

namespace vrell {

// The transcript's scrolling list. It tells the user's own scrolling (the
// wheel, dragging or clicking the scroll bar) apart from the list's scrolls
// and from key-driven ones, and reports the keys that move back through the
// transcript. Its own scrolls to the end or to a line report nothing.
class MeetingTranscriptList final : public QListView {
    Q_OBJECT

public:
    explicit MeetingTranscriptList(QWidget *parent = nullptr);

    // Whether the visible end is within the end tolerance of the list's end.
    bool isAtEnd() const;
    // The rows' text, in order, for the selected lines.
    QString selectedText() const;

signals:
    // The user scrolled; `atEnd` as isAtEnd() at the new position.
    void userScrolled(bool atEnd);
    // Page Up, Home or Up Arrow, pressed or repeated.
    void backwardKeyPressed();
    // The copy shortcut, with the selected lines' text.
    void copyRequested(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void scrollActionTriggered();

    bool m_keyDriven = false;
};

} // namespace vrell
