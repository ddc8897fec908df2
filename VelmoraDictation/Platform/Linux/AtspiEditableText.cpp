/*
 * Wraps the D-Bus text calls of a single accessible element. Each operation goes through call(),
 * which blocks until the reply or the timeout, and turns the first reply value into an optional or
 * a bool. A failed call thus shows up as nullopt or false.
 */
#include "AtspiEditableText.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace vrell {

namespace {

constexpr char textInterface[] = "org.a11y.atspi.Text";
constexpr char editableTextInterface[] = "org.a11y.atspi.EditableText";

} // namespace

AtspiEditableText::AtspiEditableText(QDBusConnection bus, AccessibleElement element, int replyTimeout)
    : m_bus(std::move(bus))
    , m_element(std::move(element))
    , m_replyTimeout(replyTimeout)
{
}

std::optional<qint64> AtspiEditableText::caretOffset() const
{
    // The caret is a property, not a method, so its value arrives wrapped in a D-Bus variant that
    // has to be unpacked.
    const auto value = call("org.freedesktop.DBus.Properties", "Get",
                            {QString::fromLatin1(textInterface), QStringLiteral("CaretOffset")});
    if (!value)
        return std::nullopt;
    // The flag tells a real offset of 0 from a value that is no number.
    bool isNumber = false;
    const qint64 offset = value->value<QDBusVariant>().variant().toLongLong(&isNumber);
    return isNumber ? std::optional(offset) : std::nullopt;
}

std::optional<QString> AtspiEditableText::text(qint64 start, qint64 end) const
{
    // The casts choose the D-Bus type: the interface takes 32-bit integers, and a qint64 would be
    // sent as a 64-bit one.
    const auto value = call(textInterface, "GetText", {qint32(start), qint32(end)});
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

bool AtspiEditableText::insert(qint64 position, const QString &text) const
{
    // The length is in bytes of UTF-8, as the toolkits' own editing calls take it.
    const auto value = call(editableTextInterface, "InsertText",
                            {qint32(position), text, qint32(text.toUtf8().size())});
    return value && value->toBool();
}

bool AtspiEditableText::remove(qint64 start, qint64 end) const
{
    const auto value = call(editableTextInterface, "DeleteText", {qint32(start), qint32(end)});
    return value && value->toBool();
}

bool AtspiEditableText::moveCaret(qint64 offset) const
{
    const auto value = call(textInterface, "SetCaretOffset", {qint32(offset)});
    return value && value->toBool();
}

std::optional<QVariant> AtspiEditableText::call(const char *interface, const char *method,
                                                const QVariantList &arguments) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(m_element.busName, m_element.objectPath,
                                                          QString::fromLatin1(interface), QString::fromLatin1(method));
    message.setArguments(arguments);
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, m_replyTimeout);
    // Errors and timeouts come back as a message of another type. A reply without arguments counts
    // as failure too, as there is no value to return.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first();
}

} // namespace vrell
