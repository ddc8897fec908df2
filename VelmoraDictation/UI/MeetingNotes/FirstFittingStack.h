#pragma once

#include <QList>
#include <QWidget>

namespace vrell {

// Shows the first of its arrangements whose preferred width fits the width it
// was given, else the last one; chosen again on every resize.
class FirstFittingStack final : public QWidget {
    Q_OBJECT

public:
    explicit FirstFittingStack(QWidget *parent = nullptr);

    // Takes ownership; arrangements are tried in the order they were added.
    void addArrangement(QWidget *arrangement);
    QWidget *current() const;
    // The position of the shown arrangement, -1 without any.
    int currentIndex() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *fitting(int width) const;
    void choose();

    QList<QWidget *> m_arrangements;
    QWidget *m_current = nullptr;
};

} // namespace vrell
