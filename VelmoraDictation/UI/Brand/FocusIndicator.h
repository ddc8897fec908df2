#pragma once

#include "FocusRing.h"

#include <QObject>
#include <QPointer>

namespace vrell {

// Shows where keyboard focus is, in every window of the application and
// whatever draws the control: the focused control gets the brand's focus
// ring, custom-drawn rows and links as much as stock buttons and fields.
// As desktop toolkits have it, the ring shows only while the keyboard
// leads: from a Tab (or a focus moved by a key) until the next click.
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
    // Whether focus was last moved by the keyboard.
    bool keyboardLeads() const { return m_keyboardLeads; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QWidget *focused);

    QPointer<FocusRing> m_ring;
    bool m_keyboardLeads = false;
};

} // namespace vrell
