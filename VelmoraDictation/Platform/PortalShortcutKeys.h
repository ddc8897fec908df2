#pragma once

#include "Platform/KeyEventSource.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace vrell {

// One shortcut as a desktop's global-shortcuts portal binds it.
struct PortalShortcut {
    // Names the chord as well: the desktop keeps the trigger it first stored
    // for an id, so a changed key must come under a new id.
    QString id;
    QString description;
    // "CTRL+ALT+D": modifier names, then the key's keysym name.
    QString preferredTrigger;
    KeyChord chord;

    friend bool operator==(const PortalShortcut &, const PortalShortcut &) = default;
};

// Turns the portal's activations and deactivations of bound shortcuts into
// the key events a keyboard gives: a shortcut activated again while it is
// down repeats (the portal repeats at the keyboard's autorepeat rate), and a
// signal without its own time stamp takes the time it arrived. Times of
// arrival are nanoseconds on the monotonic clock.
class PortalShortcutKeys {
public:
    // The keysym name of the key at a position (a macOS key code), if any.
    using KeyName = std::function<std::optional<QString>(quint16 macKeyCode)>;

    static std::optional<QString> trigger(const KeyChord &chord, const KeyName &keyName);
    // The shortcuts that bind `keys`; a chord without a trigger is left out.
    static QList<PortalShortcut> shortcuts(const BoundKeys &keys, const KeyName &keyName);

    const QList<PortalShortcut> &bound() const { return m_shortcuts; }
    // Forgets which keys are down: the new bindings report afresh.
    void setBound(QList<PortalShortcut> shortcuts);

    // Nothing for a shortcut that is not bound.
    std::optional<KeyEvent> activated(const QString &id, quint64 timestamp, quint64 receivedAt);
    // Nothing for a shortcut that is not bound or not down.
    std::optional<KeyEvent> deactivated(const QString &id, quint64 timestamp, quint64 receivedAt);
    // A bound shortcut is down: binding anew now would lose its release.
    bool isHoldingKey() const { return !m_pressTimes.isEmpty(); }

private:
    const PortalShortcut *find(const QString &id) const;

    QList<PortalShortcut> m_shortcuts;
    // The time stamp of each shortcut's press while it is down.
    QHash<QString, quint64> m_pressTimes;
};

} // namespace vrell
