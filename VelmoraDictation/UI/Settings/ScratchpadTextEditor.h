#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace vrell {

// A plain-text editor for trying dictation out: dictated text reaches it as
// it reaches any other application's focused field. It draws a placeholder
// while empty (not while an input method composes), takes focus when its
// owner bumps a counter, and reports focus changes after they happen.
class ScratchpadTextEditor final : public QPlainTextEdit {
    Q_OBJECT

public:
    static inline const QString defaultPlaceholder = QStringLiteral("Start with a thought…");
    static constexpr int inset = 12;

    explicit ScratchpadTextEditor(QWidget *parent = nullptr);

    // The placeholder; redraws only when it changes.
    void setPlaceholder(const QString &placeholder);
    const QString &placeholder() const { return m_placeholder; }
    // Whether the placeholder is drawn now.
    bool showsPlaceholder() const;
    bool isComposing() const { return !m_preedit.isEmpty(); }

    // The owner's text, set from outside: typing already matches it, so an
    // equal text changes nothing; another replaces the content, clamps the
    // old selection into the new text and forgets the undo history.
    void replaceText(const QString &text);
    // Each change of the value asks for keyboard focus once, taken as soon
    // as the editor is in a shown window.
    void setFocusRequest(int request);

signals:
    // The user changed the text.
    void textEdited(const QString &text);
    // After the focus change has finished; never once the editor is gone.
    void focusChanged(bool focused);

protected:
    void paintEvent(QPaintEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void reportFocus(bool focused);
    void takePendingFocus();

    QString m_placeholder = defaultPlaceholder;
    QString m_preedit;
    int m_lastFocusRequest = 0;
    bool m_focusPending = false;
    bool m_replacing = false;
};

} // namespace vrell
