#pragma once

#include "FocusRing.h"

#include <QObject>
#include <QPointer>

namespace vrell {

// Shows where keyboard focus is, in every window of the application and
// whatever draws the control: the focused control gets the brand's focus
// ring, custom-drawn rows and links as much as stock buttons and fields.
// The application makes one, alive as long as its windows.
class FocusIndicator final : public QObject {
    Q_OBJECT

public:
    explicit FocusIndicator(QObject *parent = nullptr);
    ~FocusIndicator() override;

    // The control the ring goes around while `focused` has focus: the
    // outermost parent in its window that hands its focus on to it (a
    // search box around its field), else `focused` itself.
    static QWidget *ringTarget(QWidget *focused);
    // The ring shown now, if any.
    FocusRing *ring() const { return m_ring; }

private:
    void follow(QWidget *focused);

    QPointer<FocusRing> m_ring;
};

} // namespace vrell
