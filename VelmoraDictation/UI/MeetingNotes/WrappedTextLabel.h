#pragma once

#include <QLabel>

namespace vrell {

// Plain text that wraps and asks for exactly the lines it needs at the width
// it was given, so that a column of them has no gaps.
class WrappedTextLabel final : public QLabel {
    Q_OBJECT

public:
    explicit WrappedTextLabel(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace vrell
