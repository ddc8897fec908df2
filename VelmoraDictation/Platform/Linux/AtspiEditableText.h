#pragma once

#include "Platform/Accessibility.h"

#include <QDBusConnection>
#include <QString>
#include <optional>

namespace vrell {

// One element's text on the accessibility bus, read and edited through the
// element itself. Offsets count Unicode code points, as the bus does. Every
// call waits at most `replyTimeout` for the application's answer.
class AtspiEditableText {
public:
    AtspiEditableText(QDBusConnection bus, AccessibleElement element, int replyTimeout);

    std::optional<qint64> caretOffset() const;
    std::optional<QString> text(qint64 start, qint64 end) const;
    bool insert(qint64 position, const QString &text) const;
    bool remove(qint64 start, qint64 end) const;
    bool moveCaret(qint64 offset) const;

private:
    std::optional<QVariant> call(const char *interface, const char *method, const QVariantList &arguments) const;

    QDBusConnection m_bus;
    AccessibleElement m_element;
    int m_replyTimeout;
};

} // namespace vrell
