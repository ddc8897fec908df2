#pragma once

#include "AgentHome.h"
#include "FocusVisibility.h"
#include "SettingsFixture.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/Brand/MenuBarGuide.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Settings/HotkeyRecorderView.h"
#include "UI/Settings/ScratchpadFrame.h"
#include "UI/Settings/ScratchpadTextEditor.h"
#include "UI/Windows/AgentIntegrationsPage.h"
#include "UI/Windows/OnboardingView.h"
#include "UI/Windows/QuorinDeskInstallerView.h"
#include "WaitForEvent.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

namespace vrell::testing {

// Onboarding in a test window: made, walked to a step, keys pressed.
class OnboardingViewTest : public SettingsFixture {
protected:
    using Step = OnboardingView::Step;

    // Shown in `row` of a window when one is given, else as its own window.
    OnboardingView &make(QBoxLayout *row = nullptr)
    {
        OnboardingView::Arguments arguments;
        arguments.dictation = &dictation;
        arguments.desktop = &desktop;
        arguments.reduceMotion = true;
        arguments.onMeetingNotesEnabledChange = meetingChange;
        arguments.onFinished = [this] { ++finishes; };
        arguments.makeInstaller = [this] {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++installersMadeOnTheMainThread;
            if (installerFails)
                throw AgentIntegrationFailure(QStringLiteral("no home"));
            return AgentIntegrationInstaller(home.path(), {}, AgentIntegrationsBundledSkills::data());
        };
        arguments.isOnline = [this] { return online; };
        arguments.quorinDeskInstalled = [this] { return quorinInstalled; };
        arguments.openURL = [this](const QUrl &url) {
            openedURLs.append(url);
            return opens;
        };
        view = std::make_unique<OnboardingView>(std::move(arguments));
        if (row) {
            row->addWidget(view.get(), 1);
        } else {
            view->resize(OnboardingView::idealSize);
        }
        view->show();
        return *view;
    }

    QString headerTitle() const { return view->findChild<QLabel *>(QStringLiteral("headerTitle"))->text(); }
    QString counter() const { return view->findChild<QLabel *>(QStringLiteral("stepCounter"))->text(); }
    QString primaryTitle() const { return view->primaryButton()->text(); }
    bool primaryEnabled() const { return view->primaryButton()->isEnabled(); }
    // The agent integrations page holds both buttons while it reads the agents.
    void press()
    {
        EXPECT_TRUE(vrell::testing::waitWithin([this] { return primaryEnabled(); }, 20000))
            << primaryTitle().toStdString();
        view->primaryButton()->click();
    }
    void back()
    {
        EXPECT_TRUE(vrell::testing::waitWithin([this] { return view->backButton()->isEnabled(); }, 20000));
        view->backButton()->click();
    }

    // Presses and waits for the next page: leaving the preferences and the
    // agent integrations first asks the agent installer, off the main thread.
    void pressToLeave()
    {
        const Step before = view->step();
        press();
        EXPECT_TRUE(vrell::testing::waitWithin([&] { return view->step() != before; }, 20000));
    }

    // Walks from the start to `step` with everything granted and ready.
    void walkTo(Step step)
    {
        while (view->step() != step) {
            const Step before = view->step();
            pressToLeave();
            ASSERT_NE(view->step(), before);
        }
    }

    AgentHome home;
    bool installerFails = false;
    std::atomic<int> installersMadeOnTheMainThread = 0;
    bool online = true;
    bool quorinInstalled = false;
    bool opens = true;
    QList<QUrl> openedURLs;
    std::function<void(bool)> meetingChange;
    int finishes = 0;
    // Gone after the view, which it may hold.
    std::unique_ptr<QWidget> host;
    std::unique_ptr<OnboardingView> view;

    // Shows the view in a window beside a sidebar's button, as the settings
    // window does, after the sign-in page that had focus is gone; the
    // sidebar's button.
    QPushButton &showInWindow()
    {
        host = std::make_unique<QWidget>();
        auto *row = new QHBoxLayout(host.get());
        auto *signOut = new QPushButton(QStringLiteral("Sign out"), host.get());
        row->addWidget(signOut, 0, Qt::AlignBottom);
        auto *signIn = new QPushButton(QStringLiteral("Continue with Velmora"), host.get());
        row->addWidget(signIn);
        host->resize(OnboardingView::idealSize + QSize(160, 0));
        EXPECT_TRUE(showActive(*host));
        signIn->setFocus(Qt::OtherFocusReason);
        delete signIn;
        make(row);
        QApplication::processEvents();
        return *signOut;
    }

    // Whether keyboard focus is in the view (on it, or on one of its controls).
    bool focusInView() const
    {
        QWidget *focused = QApplication::focusWidget();
        return focused && (focused == view.get() || view->isAncestorOf(focused));
    }

    // Presses `key` where the keyboard focus is.
    static void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key, modifiers);
    }
};

} // namespace vrell::testing
