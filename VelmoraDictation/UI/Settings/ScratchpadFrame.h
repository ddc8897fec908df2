#pragma once

#include <QColor>
#include <QWidget>

namespace vrell {

class ScratchpadTextEditor;

// A scratchpad as a field: the editor on the surface colour in a rounded
// frame, whose one-point border takes the accent while the editor has focus.
class ScratchpadFrame final : public QWidget {
    Q_OBJECT

public:
    // Takes `editor` in as its child.
    explicit ScratchpadFrame(ScratchpadTextEditor &editor, QWidget *parent = nullptr);

    QColor borderColour() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_focused = false;
};

} // namespace vrell
