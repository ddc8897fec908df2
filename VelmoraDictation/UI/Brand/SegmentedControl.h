#pragma once

#include <QList>
#include <QPushButton>
#include <QWidget>

namespace vrell {

// One segment of a segmented control: a checkable button drawn by the
// brand, filled with the brand tint while it is the chosen one.
class SegmentButton final : public QPushButton {
    Q_OBJECT

public:
    explicit SegmentButton(const QString &title, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A row of mutually exclusive segments in one rounded track: the chosen
// segment is filled with the brand tint (the accent under white; in dark
// appearance the light violet under black), the others show their label on
// the track.
class SegmentedControl final : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(QWidget *parent = nullptr);

    SegmentButton *addSegment(const QString &title);
    const QList<SegmentButton *> &segments() const { return m_segments; }
    // Chooses the segment without emitting `segmentChosen`.
    void setCurrentIndex(int index);
    int currentIndex() const;

signals:
    // The user chose the segment at `index`.
    void segmentChosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<SegmentButton *> m_segments;
};

} // namespace vrell
