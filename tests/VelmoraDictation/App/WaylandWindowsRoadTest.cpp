// The application's own windows on a Wayland desktop that has XWayland
// (run-in-headless-kwin with VRELL_HEADLESS_KWIN_XWAYLAND=1): the process
// starts as the application does, its platform chosen at start-up, and the
// recording indicator is really shown on the compositor while a dictation
// runs, yet the words still arrive in the field the user was typing in.
// The words reach our own fields too, and X11 applications on XWayland that
// the accessibility bus does not know.
#include "App/ControllerDictation.h"
#include "FakeSettingsDictation.h"
#include "FakeTranscriber.h"
#include "Injection/DictationDestination.h"
#include "Platform/Linux/X11Workspace.h"
#include "Platform/PlatformServices.h"
#include "UI/Indicator/IndicatorWindow.h"
#include "UI/Settings/OverviewSettings.h"
#include "UI/Settings/ScratchpadTextEditor.h"
#include "UI/Windows/OnboardingView.h"
#include "WaitForEvent.h"
#include "WaylandDictationRoad.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QWindow>

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vrell::testing {
namespace {

IndicatorWindow *shownIndicator()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<IndicatorWindow *>(widget);
        if (window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed())
            return window;
    }
    return nullptr;
}

// What the compositor shows in `area` of the desktop, taken through its own
// screenshot interface (run-in-headless-kwin with
// VRELL_HEADLESS_KWIN_SCREENSHOTS=1); null when it gave none.
QImage desktopPicture(const QRect &area)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {};
    QDBusMessage reply;
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
            QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureArea"));
        call << area.x() << area.y() << uint(area.width()) << uint(area.height()) << QVariantMap()
             << QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]));
        ::close(ends[1]);
        reply = QDBusConnection::sessionBus().call(call);
    } // the call's copy of the pipe's end closes: the read below sees its end
    QByteArray data;
    char buffer[65536];
    for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (count > 0)
            data.append(buffer, count);
        else if (errno != EINTR)
            break;
    }
    ::close(ends[0]);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        ADD_FAILURE() << "no screenshot: " << reply.errorMessage().toStdString();
        return {};
    }
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int width = results.value(QStringLiteral("width")).toInt();
    const int height = results.value(QStringLiteral("height")).toInt();
    const qsizetype stride = results.value(QStringLiteral("stride")).toInt();
    const auto format = QImage::Format(results.value(QStringLiteral("format")).toInt());
    if (width <= 0 || height <= 0 || data.size() < stride * height)
        return {};
    return QImage(reinterpret_cast<const uchar *>(data.constData()), width, height, stride, format).copy();
}

// Of the pixels a window drew fully opaque, the share that `shown` (what the
// desktop shows where the window is) has within a shade of the drawing; the
// rest (the surface's translucency) depends on what lies behind.
double shareShownAsDrawn(const QImage &drawn, const QImage &shown)
{
    if (shown.size() != drawn.size())
        return 0;
    const QImage window = drawn.convertToFormat(QImage::Format_ARGB32);
    const QImage desktop = shown.convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    int same = 0;
    for (int y = 0; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x) {
            const QRgb pixel = window.pixel(x, y);
            if (qAlpha(pixel) != 255)
                continue;
            ++opaque;
            const QRgb seen = desktop.pixel(x, y);
            same += std::abs(qRed(pixel) - qRed(seen)) <= 8 && std::abs(qGreen(pixel) - qGreen(seen)) <= 8
                && std::abs(qBlue(pixel) - qBlue(seen)) <= 8;
        }
    }
    return opaque == 0 ? 0 : double(same) / opaque;
}

// Whether the desktop has given the keyboard focus to this editor of ours.
bool hasDesktopFocus(const ScratchpadTextEditor &editor)
{
    return QGuiApplication::focusWindow() == editor.window()->windowHandle() && QApplication::focusWidget() == &editor;
}

class WaylandWindowsRoad : public WaylandDictationRoad {
protected:
    // A dictation as the application builds it for the signed-in account,
    // writing `words`.
    std::unique_ptr<ControllerDictation> makeAccountDictation(const QString &words)
    {
        auto transcriber = std::make_shared<FakeTranscriber>();
        transcriber->result.text = words;
        return std::make_unique<ControllerDictation>(
            *settings, *history, platform(), [] { return true; },
            [transcriber](RecognitionMode, std::optional<QString>) { return transcriber; });
    }

    // Holds the dictation key while the sentence is spoken, lets go of it
    // and waits for the dictation to end. The modifiers go first, so that
    // the paste never meets them still held.
    void dictate(const DictationController &dictation)
    {
        press({leftControl, leftAlt, keyD});
        ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
        ASSERT_TRUE(speakTheSentence());
        release({keyD, leftAlt, leftControl});
        ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));
    }

    // Where a dictation begun now goes: our own focused field, named though
    // our accessibility bridge cannot answer the bus from the main thread.
    void expectOurFieldIsTheDestination()
    {
        const auto origin = DictationDestinationSnapshot::capture(workspace, accessibility);
        ASSERT_TRUE(origin);
        EXPECT_EQ(origin->processIdentifier, qint32(QCoreApplication::applicationPid()));
        EXPECT_TRUE(origin->focusedElement && origin->selection) << "our field was not named";
    }

    FakeSettingsDesktop settingsDesktop;
};

// Presses the first-run setup's primary button until the try step shows;
// a press may only start what lets its step go on (the voice model).
bool walkToTheTryStep(OnboardingView &view)
{
    for (int press = 0; press < 2 * OnboardingView::stepCount; ++press) {
        if (view.step() == OnboardingView::Step::tryIt)
            return true;
        if (!waitForEvent([&] { return view.primaryButton()->isEnabled(); }))
            return false;
        view.primaryButton()->click();
    }
    return view.step() == OnboardingView::Step::tryIt;
}

TEST_F(WaylandWindowsRoad, TheFirstRunSetupsTryStepReceivesTheWords)
{
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    const QString words = QStringLiteral("my first dictation");
    auto dictation = makeAccountDictation(words);
    OnboardingView::Arguments arguments;
    arguments.dictation = &dictation->settingsDictation();
    arguments.desktop = &settingsDesktop;
    arguments.reduceMotion = true;
    arguments.onFinished = [] {};
    OnboardingView view(std::move(arguments));
    view.show();
    view.activateWindow();
    ASSERT_TRUE(walkToTheTryStep(view));
    // Entering the step listened for the key.
    ASSERT_TRUE(
        waitForEvent([&] { return keyEvents.isEnabled() && dictation->settingsDictation().shortcutIsActive(); }));
    ASSERT_TRUE(waitForEvent([&] { return view.scratchpad() && hasDesktopFocus(*view.scratchpad()); }));
    expectOurFieldIsTheDestination();

    ASSERT_NO_FATAL_FAILURE(dictate(dictation->controller()));

    ASSERT_FALSE(dictation->controller().lastDeliveryNeedsCopy()) << "the destination was lost";
    EXPECT_TRUE(waitForEvent([&] { return view.scratchpad()->toPlainText() == words; }))
        << view.scratchpad()->toPlainText().toStdString();
    EXPECT_TRUE(view.recognizedDuringTry());
}

TEST_F(WaylandWindowsRoad, TheSettingsScratchpadReceivesTheWords)
{
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    const QString words = QStringLiteral("into the scratchpad");
    auto dictation = makeAccountDictation(words);
    ASSERT_TRUE(dictation->startListening());
    ASSERT_TRUE(waitForEvent([&] { return keyEvents.isEnabled(); }));
    QString scratchpad;
    OverviewSettings overview(dictation->settingsDictation(), settingsDesktop, scratchpad);
    overview.show();
    overview.activateWindow();
    auto *editor = overview.findChild<ScratchpadTextEditor *>();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    ASSERT_TRUE(waitForEvent([&] { return hasDesktopFocus(*editor); }));
    expectOurFieldIsTheDestination();

    ASSERT_NO_FATAL_FAILURE(dictate(dictation->controller()));

    ASSERT_FALSE(dictation->controller().lastDeliveryNeedsCopy()) << "the destination was lost";
    EXPECT_TRUE(waitForEvent([&] { return editor->toPlainText() == words; })) << editor->toPlainText().toStdString();
}

TEST_F(WaylandWindowsRoad, AnX11TerminalWithoutAccessibilityReceivesTheWords)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run with VRELL_HEADLESS_KWIN_XWAYLAND=1";
    const QString words = QStringLiteral("into the terminal");
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = words;
    auto &dictation = makeController(transcriber);
    // The terminal's program writes down what reaches it, as it arrives.
    const QString received = temporaryPath(QStringLiteral("received"));
    QProcess terminal;
    terminal.start(QStringLiteral("xterm"),
                   {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("stty -icanon -echo && exec cat >\"$0\""), received});
    const X11Workspace xwayland(X11Workspace::Server::xwayland);
    ASSERT_TRUE(waitForEvent([&] {
        const auto active = xwayland.frontmostApplication();
        return active && active->processIdentifier == terminal.processId();
    }));
    ASSERT_TRUE(waitForEvent([&] { return QFile::exists(received); }));
    ASSERT_TRUE(listen());

    ASSERT_NO_FATAL_FAILURE(dictate(dictation));

    ASSERT_FALSE(dictation.lastDeliveryNeedsCopy()) << "the destination was unknown";
    auto receivedText = [&] {
        QFile file(received);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(waitForEvent([&] { return receivedText() == words; })) << receivedText().toStdString();
    EXPECT_FALSE(sawError);

    // A Wayland window taking focus leaves XWayland naming none: the
    // terminal is no longer where words would go.
    TextFieldWindow other(QStringLiteral("Other"), TextFieldWindow::Accessible::no);
    ASSERT_TRUE(other.waitUntilFocused());
    EXPECT_TRUE(waitForEvent([&] { return !workspace.frontmostApplication(); }));
    terminal.terminate();
    EXPECT_TRUE(waitForEvent([&] { return terminal.state() == QProcess::NotRunning; }));
}

TEST_F(WaylandWindowsRoad, TheIndicatorShownOnTheDesktopLeavesTheFieldItsFocus)
{
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    auto transcriber = std::make_shared<FakeTranscriber>();
    transcriber->result.text = QStringLiteral("past the indicator");
    auto &dictation = makeController(transcriber);
    // A window of ours behind the field, as the application's own windows
    // are: its indicator must still be seen while the field's application
    // is the active one.
    QWidget ours;
    ours.resize(400, 300);
    ours.show();
    ASSERT_TRUE(waitForEvent([&] { return ours.windowHandle()->isExposed(); }));
    TextFieldWindow field(QStringLiteral("Target"));
    ASSERT_TRUE(field.waitUntilFocused());
    // Qt lets our window go only once it is sure no focus comes back to it.
    ASSERT_TRUE(waitForEvent([] { return QGuiApplication::focusWindow() == nullptr; }));
    ASSERT_TRUE(listen());

    press({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::recording(); }));
    ASSERT_TRUE(waitForEvent([] { return shownIndicator() != nullptr; }));
    const QPoint placed = shownIndicator()->pos();
    ASSERT_TRUE(speakTheSentence());
    ASSERT_TRUE(waitForEvent([] { return shownIndicator()->windowOpacity() == 1; }));
    // The desktop shows the pill once it has composited a frame of it.
    double seen = 0;
    const bool shown = waitWithin([&] {
        seen = shareShownAsDrawn(shownIndicator()->grab().toImage(), desktopPicture(shownIndicator()->geometry()));
        return seen > 0.9;
    });
    EXPECT_TRUE(shown) << "the desktop shows " << seen << " of the indicator";
    // Still where the panel put it once the desktop has had it a while.
    const QPoint position = shownIndicator()->windowHandle()->position();
    EXPECT_EQ(position, placed) << position.x() << "," << position.y() << " instead of " << placed.x() << ","
                                << placed.y();
    release({leftControl, leftAlt, keyD});
    ASSERT_TRUE(waitForEvent([&] { return dictation.phase() == DictationPhase::idle(); }));

    EXPECT_TRUE(waitForEvent([&] {
        return focusedText(field.processIdentifier()) == QStringLiteral("past the indicator");
    })) << focusedText(field.processIdentifier()).value_or(QStringLiteral("(none)")).toStdString();
    EXPECT_FALSE(dictation.lastDeliveryNeedsCopy());
    EXPECT_FALSE(sawError);
}

} // namespace
} // namespace vrell::testing

// Starts as the application does: the platform for its windows is chosen
// before the application object exists, from the session alone.
int main(int argc, char *argv[])
{
    vrell::PlatformServices::chooseWindowPlatform();
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
