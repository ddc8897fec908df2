/*
 * Builds the shortcuts to register with a desktop's portal and turns their signals back into key
 * events. shortcuts() derives ids and triggers from the bound keys, setBound() stores the list,
 * and activated() and deactivated() look an id up in it. Both share m_pressTimes, whose entry for
 * an id marks that shortcut as down and so separates a first press from a repeat.
 */
#include "PortalShortcutKeys.h"

#include "Keys/KeyVocabulary.h"

#include <QStringList>

namespace vrell {

namespace {

QString shortcutId(const QString &role, const QString &trigger)
{
    return role + QLatin1Char(':') + trigger;
}

Clock::MonotonicTime arrival(quint64 receivedAt)
{
    return Clock::MonotonicTime(std::chrono::nanoseconds(receivedAt));
}

} // namespace

std::optional<QString> PortalShortcutKeys::trigger(const KeyChord &chord, const KeyName &keyName)
{
    // A key without a name, or with an empty one, gives no trigger, and shortcuts() then leaves
    // the chord out.
    const std::optional<QString> key = keyName(chord.keyCode);
    if (!key || key->isEmpty())
        return std::nullopt;
    // The modifier order is fixed, so equal chords give equal triggers and thus equal ids:
    // Control+Option with key "d" gives "CTRL+ALT+D".
    QStringList parts;
    if (chord.modifiers & ModifierFlag::Control)
        parts << QStringLiteral("CTRL");
    if (chord.modifiers & ModifierFlag::Option)
        parts << QStringLiteral("ALT");
    if (chord.modifiers & ModifierFlag::Shift)
        parts << QStringLiteral("SHIFT");
    if (chord.modifiers & ModifierFlag::Command)
        parts << QStringLiteral("LOGO");
    // Letters by their capital keysym, as the desktops print them.
    parts << (key->size() == 1 ? key->toUpper() : *key);
    return parts.join(QLatin1Char('+'));
}

QList<PortalShortcut> PortalShortcutKeys::shortcuts(const BoundKeys &keys, const KeyName &keyName)
{
    QList<PortalShortcut> result;
    const auto add = [&](const QString &role, const QString &description, const KeyChord &chord) {
        if (const std::optional<QString> preferred = trigger(chord, keyName))
            result.append({shortcutId(role, *preferred), description, *preferred, chord});
    };
    if (keys.dictation)
        add(QStringLiteral("dictation"), QStringLiteral("Dictate"), *keys.dictation);
    if (keys.meeting)
        add(QStringLiteral("meeting"), QStringLiteral("Meeting notes"), *keys.meeting);
    if (keys.cancel) {
        add(QStringLiteral("cancel"), QStringLiteral("Cancel dictation"), KeyChord{KeyCode::Escape, 0});
        // Escape is bound a second time with the modifiers in cancelModifiers, as the description
        // says, for while the dictation key is held. Both share the role "cancel", but their
        // triggers differ, so their ids do too.
        if (keys.cancelModifiers != 0) {
            add(QStringLiteral("cancel"), QStringLiteral("Cancel dictation while its key is held"),
                KeyChord{KeyCode::Escape, keys.cancelModifiers});
        }
    }
    return result;
}

void PortalShortcutKeys::setBound(QList<PortalShortcut> shortcuts)
{
    m_shortcuts = std::move(shortcuts);
    // A release that comes later for a key pressed under the old bindings finds no press time and
    // yields no event.
    m_pressTimes.clear();
}

const PortalShortcut *PortalShortcutKeys::find(const QString &id) const
{
    for (const PortalShortcut &shortcut : m_shortcuts) {
        if (shortcut.id == id)
            return &shortcut;
    }
    return nullptr;
}

std::optional<KeyEvent> PortalShortcutKeys::activated(const QString &id, quint64 timestamp, quint64 receivedAt)
{
    const PortalShortcut *shortcut = find(id);
    if (!shortcut)
        return std::nullopt;
    const auto down = m_pressTimes.constFind(id);
    const bool repeats = down != m_pressTimes.constEnd();
    // A repeat keeps the time of the first press: activated at 500 and again at 530, the second
    // event carries 500 with the repeat flag set, while its arrival is still its own.
    const quint64 time = repeats ? *down : (timestamp != 0 ? timestamp : receivedAt);
    if (!repeats)
        m_pressTimes.insert(id, time);
    return KeyEvent{KeyEventType::KeyDown, shortcut->chord.keyCode, shortcut->chord.modifiers, time, repeats, false,
                    arrival(receivedAt)};
}

std::optional<KeyEvent> PortalShortcutKeys::deactivated(const QString &id, quint64 timestamp, quint64 receivedAt)
{
    const PortalShortcut *shortcut = find(id);
    // remove() both tests for the press and ends it, so a second release in a row gives nothing.
    if (!shortcut || !m_pressTimes.remove(id))
        return std::nullopt;
    return KeyEvent{KeyEventType::KeyUp,
                    shortcut->chord.keyCode,
                    shortcut->chord.modifiers,
                    timestamp != 0 ? timestamp : receivedAt,
                    false,
                    false,
                    arrival(receivedAt)};
}

} // namespace vrell
