#pragma once

#include <QPushButton>

namespace vrell {

// A capsule-shaped push button for small actions beside content (a
// speaker's name to rename): outlined in the brand's divider, tinted with
// the accent while hovered or pressed.
class ChipButton final : public QPushButton {
    Q_OBJECT

public:
    explicit ChipButton(const QString &title, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vrell
