// A Wayland session whose desktop has no portals (run on a session bus that
// can start no service): the dictation key cannot listen and says so, and
// nothing waits on an answer that never comes.
#include "Clock.h"
#include "FakeDesktop.h"
#include "FakeKeyEvents.h"
#include "FakePrivacyProbe.h"
#include "Hotkey/HotkeyManager.h"
#include "Permissions/Permissions.h"
#include "Platform/Linux/GlobalShortcutsPortal.h"
#include "Platform/Linux/KdeActiveLayout.h"
#include "Platform/Linux/RemoteDesktopPortal.h"
#include "Platform/Linux/WaylandKeyEventPoster.h"
#include "Platform/Linux/WaylandKeyEventSource.h"
#include "Platform/Linux/WaylandKeymap.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

// Builds the real portal classes on the session bus, then the key source and poster over them, and
// checks that the lack of a portal shows at each level. The portals report themselves unavailable,
// the source cannot listen, and the poster refuses a keystroke. A HotkeyManager given that source
// and poster must then fail to start, hold no tap, and leave a diagnostic record of the missing
// listen access.
TEST(WaylandNoPortal, TheDictationKeyCannotListenAndNothingIsPosted)
{
    // The bus itself must be reachable; otherwise the checks below would pass for want of a bus
    // rather than of a portal.
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    SystemClock clock;
    GlobalShortcutsPortal shortcuts(QDBusConnection::sessionBus(),
                                    QString::fromLatin1(GlobalShortcutsPortal::dictationKeysToken));
    GlobalShortcutsPortal cancelKey(QDBusConnection::sessionBus(),
                                    QString::fromLatin1(GlobalShortcutsPortal::cancelKeyToken));
    WaylandKeyEventSource keyEvents(shortcuts, cancelKey);
    RemoteDesktopPortal typing(QDBusConnection::sessionBus());
    WaylandKeymap keymap;
    KdeActiveLayout activeLayout(QDBusConnection::sessionBus());
    WaylandKeyEventPoster poster(typing, keymap, activeLayout, shortcuts);
    EXPECT_FALSE(shortcuts.isAvailable());
    EXPECT_FALSE(typing.isAvailable());
    EXPECT_FALSE(keyEvents.canListen());
    EXPECT_FALSE(poster.canPost());
    EXPECT_FALSE(poster.postKeystroke(9, ModifierFlag::Control));

    FakePrivacyProbe privacy;
    Permissions permissions(privacy);
    MemoryDiagnostics diagnostics;
    HotkeyManager manager(Hotkey::defaultDictationChord(), false,
                          HotkeyManager::Services{keyEvents, poster, permissions, diagnostics, clock});
    EXPECT_FALSE(manager.start());
    EXPECT_FALSE(manager.hasTap());
    // Stops the test here when nothing was recorded, since last() must not be called on an empty
    // list.
    ASSERT_FALSE(diagnostics.records.isEmpty());
    EXPECT_EQ(diagnostics.records.last().fields.value(QStringLiteral("listenAccess")), QStringLiteral("false"));
}

} // namespace
} // namespace vrell::testing
