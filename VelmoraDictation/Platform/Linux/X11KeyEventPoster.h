#pragma once

#include "Platform/KeyEventPoster.h"
#include "X11Connection.h"

#include <QHash>
#include <QTimer>

namespace vrell {

class Clock;
class SyntheticEventLedger;

// Synthetic keys through XTest, each recorded in the ledger so that our own
// listener knows them. Text is typed by binding its characters to keycodes
// the layout leaves empty; the bindings are undone once typing pauses, after
// the receiving applications have read the changed mapping.
class X11KeyEventPoster final : public KeyEventPoster {
public:
    static constexpr std::chrono::milliseconds restoreDelay{500};

    X11KeyEventPoster(SyntheticEventLedger &ledger, const Clock &clock);
    ~X11KeyEventPoster() override;

    bool canPost() const override;
    bool postKeystroke(quint16 macKeyCode, quint64 modifiers) override;
    bool postText(const QString &text) override;

private:
    bool open();
    Display *display() const { return m_connection.display(); }
    void fakeKey(quint32 keycode, bool isPress);
    quint32 keycodeForPosting(quint16 macKeyCode) const;
    QList<quint32> spareKeycodes() const;
    void bind(quint32 keycode, unsigned long keysym);
    void restoreMapping();

    SyntheticEventLedger &m_ledger;
    const Clock &m_clock;
    X11Connection m_connection;
    int m_keysymsPerKeycode = 0;
    // Spare keycodes we bound, with their keysym.
    QHash<quint32, unsigned long> m_bound;
    QTimer m_restoreTimer;
};

} // namespace vrell
