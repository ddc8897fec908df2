#pragma once

#include <QObject>
#include <QString>

namespace vrell::testing {

// Test double of the accessibility bus's launcher (org.a11y.Bus) on the
// test's private session bus: it only tells an address, which nothing dials.
class AccessibilityBusDouble final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

public:
    AccessibilityBusDouble();
    ~AccessibilityBusDouble() override;

    bool isRegistered() const { return m_registered; }

public slots:
    QString GetAddress() { return QStringLiteral("unix:path=/nonexistent/vrell-accessibility-bus"); }

private:
    bool m_registered = false;
};

} // namespace vrell::testing
