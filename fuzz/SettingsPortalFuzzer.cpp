#include "FuzzInput.h"
#include "Platform/Linux/SettingsPortal.h"

#include <QDBusVariant>

using namespace vrell;

namespace {

// A value as the settings portal may send it, in however many variants:
// the first byte gives the depth, the second the kind, the rest the value.
QVariant portalValue(const QByteArray &input)
{
    if (input.size() < 2)
        return {};
    const QByteArray rest = input.sliced(2);
    QVariant value;
    switch (quint8(input[1]) % 6) {
    case 0:
        value = rest.isEmpty() ? 0u : quint32(quint8(rest[0])) | (rest.size() > 1 ? quint32(quint8(rest[1])) << 8 : 0u);
        break;
    case 1:
        value = !rest.isEmpty() && rest[0] != 0;
        break;
    case 2:
        value = QString::fromUtf8(rest);
        break;
    case 3:
        value = rest;
        break;
    case 4:
        value = rest.toDouble();
        break;
    default:
        value = QVariantList{QString::fromUtf8(rest), rest.size()};
    }
    for (int depth = quint8(input[0]) % 8; depth > 0; --depth)
        value = QVariant::fromValue(QDBusVariant(value));
    return value;
}

} // namespace

// A value of the desktop's settings portal: unwrapped from its variants, it
// holds no variant any more, and reads as the numbers and switches the
// application asks for without failing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QVariant value = SettingsPortal::unwrapped(portalValue(fuzz::bytes(data, size)));
    fuzz::require(!value.canConvert<QDBusVariant>(), "no variant is left around the value");
    [[maybe_unused]] const uint number = value.toUInt();
    [[maybe_unused]] const bool on = value.toBool();
    return 0;
}
