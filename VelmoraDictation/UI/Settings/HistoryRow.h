#pragma once

#include "Support/HistoryEntry.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace vrell {

// One saved dictation as a card: its date and length, a copy button and an
// actions menu, the delivered text (four lines until expanded) and, on
// request, the raw transcript. Its three flags live as long as the card.
class HistoryRow final : public QWidget {
    Q_OBJECT

public:
    HistoryRow(HistoryEntry entry, std::function<void()> onDelete, QWidget *parent = nullptr);

    // "· 12 sec": the seconds rounded, halves away from zero. A value that
    // is not a number shows nothing; a huge one is held to what an integer
    // can hold.
    static std::optional<QString> durationText(double seconds);
    // Clears the clipboard, then sets `text` as its plain content.
    static void copyToClipboard(const QString &text);

    const HistoryEntry &entry() const { return m_entry; }
    bool expanded() const { return m_expanded; }
    bool showsRaw() const { return m_showRaw; }
    bool copied() const { return m_copied; }
    QToolButton *actionsButton() const { return m_actions; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    HistoryEntry m_entry;
    std::function<void()> m_onDelete;
    bool m_showRaw = false;
    bool m_expanded = false;
    bool m_copied = false;

    QToolButton *m_copy;
    QToolButton *m_actions;
    QLabel *m_text;
    QPushButton *m_expand;
    QPushButton *m_rawToggle = nullptr;
    QWidget *m_rawBox = nullptr;
};

} // namespace vrell
