/*
 * Checks that text injection and live typing still run to completion when the key event poster
 * cannot post. One test follows a single injection from the clipboard write through the callback
 * to the restore, and the other follows the text the live typer believes it has typed. A fake
 * pasteboard and workspace stand in for the desktop.
 */
#include "App/NullKeyEventPoster.h"
#include "FakeDesktop.h"
#include "Injection/LiveTyper.h"
#include "Injection/TextInjector.h"

#include <gtest/gtest.h>

namespace vrell::testing {
namespace {

// The self-test drives the injector and the live typer over this poster: they
// must keep working while nothing reaches the session.
TEST(NullKeyEventPoster, TheInjectorReportsNoPasteAndStillRestoresTheClipboard)
{
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    NullKeyEventPoster poster;
    EXPECT_FALSE(poster.canPost());
    // Restore work is collected here instead of being run, so the pasteboard can be inspected both
    // before and after the restore.
    QList<std::function<void()>> restores;
    TextInjector injector(pasteboard, poster, workspace,
                          [&restores](std::function<void()> work) { restores.append(work); });
    pasteboard.setPlainText(QStringLiteral("user clipboard"));
    // A list rather than a single flag also proves that the callback ran exactly once, before
    // inject() returned.
    QList<bool> dispatched;
    injector.inject(QStringLiteral("hello"), {}, [&](bool posted) { dispatched.append(posted); });
    EXPECT_EQ(dispatched, QList<bool>{false});
    EXPECT_EQ(pasteboard.contents(), (PasteboardContents{{{{QStringLiteral("text/plain"), "hello"}}}}));
    ASSERT_EQ(restores.size(), 1);
    restores.takeFirst()();
    EXPECT_EQ(pasteboard.contents(), (PasteboardContents{{{{QStringLiteral("text/plain"), "user clipboard"}}}}));
    EXPECT_FALSE(injector.isInjecting());
}

TEST(NullKeyEventPoster, TheLiveTyperStillTracksItsText)
{
    NullKeyEventPoster poster;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    TextInjector injector(pasteboard, poster, workspace);
    LiveTyper typer(poster, injector);
    typer.apply(QStringLiteral("hello"));
    typer.apply(QStringLiteral("hello world"));
    EXPECT_EQ(typer.typed, QStringLiteral("hello world"));
    typer.eraseAll();
    EXPECT_TRUE(typer.typed.isEmpty());
}

} // namespace
} // namespace vrell::testing
