/*
 * Checks the model behind the meeting setup sheet: when it reads the three permissions, when it
 * asks for one, and what an answer may still change. The model reaches the desktop through
 * functions that read, request and open settings. In nearly all tests a fake supplies them and
 * keeps a request open until the test answers it, which leaves room to sign out, close the sheet
 * or destroy the model in between. requestAccess() returns true when it started a request, and
 * false also where it did something else, such as opening a settings pane. The last test runs the
 * real desktop access over a fake probe and has to wait for its answers.
 */
#include "UI/MeetingNotes/MeetingSetupModel.h"
#include "FakePrivacyProbe.h"
#include "MeetingSetupDoubles.h"
#include "Permissions/Permissions.h"
#include "WaitForEvent.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using testing::FakeSetupAccess;
using testing::TemporarySettings;
using P = MeetingSetupPermission;

class MeetingSetupModelTest : public ::testing::Test {
public:
    // Creates the model on first use, so statuses and flags set before that are what its first
    // read meets. The lambda looks at the field on each call, which lets a test sign out while the
    // model lives.
    MeetingSetupModel &model()
    {
        if (!m_model)
            m_model = std::make_unique<MeetingSetupModel>(
                settings.store, [this] { return authorized; }, desktop.access());
        return *m_model;
    }

    TemporarySettings settings;
    FakeSetupAccess desktop;
    bool authorized = true;
    // Declared last and therefore destroyed first, while the settings and the fake that its
    // callbacks use still exist.
    std::unique_ptr<MeetingSetupModel> m_model;
};

TEST_F(MeetingSetupModelTest, ReadsEveryStatusAtOnceAndOnEachRefresh)
{
    desktop.statuses[P::calendar] = PermissionStatus::Granted;
    EXPECT_EQ(model().statuses().size(), 3u);
    EXPECT_EQ(model().status(P::calendar), PermissionStatus::Granted);
    EXPECT_EQ(model().status(P::microphone), PermissionStatus::NotDetermined);

    // Observers hear of every refresh, also when nothing changed.
    QSignalSpy changed(&model(), &MeetingSetupModel::changed);
    model().refreshPermissions();
    model().refreshPermissions();
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(MeetingSetupModelTest, AnAccountThatMayNotActReadsAndAsksNothing)
{
    authorized = false;
    EXPECT_TRUE(model().statuses().empty());
    for (const P permission : MeetingSetupPermissions::all)
        EXPECT_FALSE(model().requestAccess(permission));
    EXPECT_TRUE(desktop.pending.empty());
    // Not even a status was read, neither on creation nor by the three requests.
    EXPECT_EQ(desktop.reads, 0);
}

TEST_F(MeetingSetupModelTest, GrantedCalendarTurnsLinkingOnWithoutAPrompt)
{
    desktop.statuses[P::calendar] = PermissionStatus::Granted;
    // False here only means that no prompt was started; switching linking on is the effect of the
    // call.
    EXPECT_FALSE(model().requestAccess(P::calendar));
    EXPECT_TRUE(settings.store.meetingCalendarLinking());
    // A repeated request must leave linking on and not toggle it.
    EXPECT_FALSE(model().requestAccess(P::calendar));
    EXPECT_TRUE(settings.store.meetingCalendarLinking());
    EXPECT_TRUE(desktop.pending.empty());
}

TEST_F(MeetingSetupModelTest, RowsThatNeedNoPromptOnlyClearTheMessage)
{
    // A refusal leaves a message behind for the next action to clear.
    ASSERT_TRUE(model().requestAccess(P::reminders));
    desktop.answer(false);
    ASSERT_TRUE(model().message().has_value());

    struct Case {
        P permission;
        PermissionStatus status;
        std::vector<P> opened;
    };
    for (const Case &row :
         {Case{P::microphone, PermissionStatus::Granted, {}}, Case{P::reminders, PermissionStatus::Unsupported, {}},
          Case{P::microphone, PermissionStatus::Denied, {P::microphone}}}) {
        SCOPED_TRACE(MeetingSetupPermissions::title(row.permission).toStdString());
        // No refresh follows this change, so requestAccess() has to read the status again before
        // it decides. Granted and unsupported rows then do nothing more, and a denied one opens
        // its settings pane.
        desktop.statuses[row.permission] = row.status;
        desktop.opened.clear();
        EXPECT_FALSE(model().requestAccess(row.permission));
        EXPECT_FALSE(model().message().has_value());
        EXPECT_EQ(desktop.opened, row.opened);
        EXPECT_TRUE(desktop.pending.empty());
        EXPECT_FALSE(model().requesting().has_value());
    }
    // The calendar is not among these rows, so linking stays off.
    EXPECT_FALSE(settings.store.meetingCalendarLinking());
}

TEST_F(MeetingSetupModelTest, ARefusedCalendarSaysSoInOneLine)
{
    ASSERT_TRUE(model().requestAccess(P::calendar));
    EXPECT_EQ(model().requesting(), P::calendar);
    desktop.answer(false);
    EXPECT_EQ(model().message(),
              QStringLiteral("Calendar access was not allowed. You can change it later in System Settings."));
    // Read again before the message, so the row offers the privacy pane.
    EXPECT_EQ(model().status(P::calendar), PermissionStatus::Denied);
    EXPECT_FALSE(model().requesting().has_value());
    EXPECT_FALSE(settings.store.meetingCalendarLinking());

    // The status is denied by now, so the same call opens the settings pane in place of a prompt.
    EXPECT_FALSE(model().requestAccess(P::calendar));
    EXPECT_EQ(desktop.opened, std::vector<P>{P::calendar});
    EXPECT_FALSE(model().message().has_value());
}

TEST_F(MeetingSetupModelTest, AGrantedCalendarPromptTurnsLinkingOn)
{
    ASSERT_TRUE(model().requestAccess(P::calendar));
    // The fake sets the new status before it runs the completion, so a read made while handling
    // the answer already finds it granted.
    desktop.answer(true);
    EXPECT_TRUE(settings.store.meetingCalendarLinking());
    EXPECT_EQ(model().status(P::calendar), PermissionStatus::Granted);
    EXPECT_FALSE(model().message().has_value());
}

TEST_F(MeetingSetupModelTest, OneRequestAtATimeAcrossPermissions)
{
    ASSERT_TRUE(model().requestAccess(P::microphone));
    // The microphone is in this list too, so a repeat of the open request is refused just like one
    // for another permission.
    for (const P permission : MeetingSetupPermissions::all)
        EXPECT_FALSE(model().requestAccess(permission));
    EXPECT_EQ(desktop.pending.size(), 1u);
    EXPECT_EQ(model().requesting(), P::microphone);
    desktop.answer(true);
    EXPECT_FALSE(model().requesting().has_value());
    EXPECT_TRUE(model().requestAccess(P::reminders));
}

TEST_F(MeetingSetupModelTest, ALateAnswerChangesNothing)
{
    struct Case {
        const char *name;
        std::function<void(MeetingSetupModelTest &)> meanwhile;
        // Closing the sheet ends the request at once. In the other two cases it stays open until
        // the answer arrives and is cleared then, without any other effect.
        bool stillRequestingBeforeAnswer;
    };
    const std::vector<Case> cases{
        {"switched off", [](MeetingSetupModelTest &t) { t.settings.store.setMeetingNotesEnabled(false); }, true},
        {"signed out", [](MeetingSetupModelTest &t) { t.authorized = false; }, true},
        {"sheet closed", [](MeetingSetupModelTest &t) { t.model().invalidate(); }, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Each row needs a new model, as an invalidated one does not come back to life. The
        // settings and the fake are shared between rows, so what an earlier row changed is reset
        // as well.
        m_model.reset();
        authorized = true;
        settings.store.setMeetingNotesEnabled(true);
        settings.store.setMeetingCalendarLinking(false);
        // The previous row's answer left the calendar denied, and from that state no request would
        // start.
        desktop.statuses[P::calendar] = PermissionStatus::NotDetermined;
        ASSERT_TRUE(model().requestAccess(P::calendar));
        row.meanwhile(*this);
        EXPECT_EQ(model().requesting().has_value(), row.stillRequestingBeforeAnswer);
        // Taken after the interruption but before the answer. The answer turns the fake's calendar
        // status to denied, so equal maps show that the model did not take it over.
        const MeetingSetupModel::Statuses before = model().statuses();
        desktop.answer(false);
        EXPECT_FALSE(model().message().has_value());
        EXPECT_FALSE(settings.store.meetingCalendarLinking());
        EXPECT_EQ(model().statuses(), before);
        EXPECT_FALSE(model().requesting().has_value());
    }
}

TEST_F(MeetingSetupModelTest, InvalidatedForGood)
{
    model().invalidate();
    // The model read NotDetermined when it was built, so still finding that after the grant shows
    // that refreshing has no effect any more.
    desktop.statuses[P::microphone] = PermissionStatus::Granted;
    model().refreshPermissions();
    EXPECT_EQ(model().status(P::microphone), PermissionStatus::NotDetermined);
    EXPECT_FALSE(model().requestAccess(P::reminders));
    EXPECT_TRUE(desktop.pending.empty());
}

TEST_F(MeetingSetupModelTest, AnAnswerAfterTheModelIsGoneIsDropped)
{
    ASSERT_TRUE(model().requestAccess(P::microphone));
    m_model.reset();
    // The fake still holds the completion of the destroyed model. Running it must not touch that
    // model, and the test passes if nothing crashes.
    desktop.answer(true);
    SUCCEED();
}

TEST_F(MeetingSetupModelTest, MeetingNotesOffAsksNothing)
{
    // The setting is a gate of its own: authorized is still true here, yet no request goes out.
    settings.store.setMeetingNotesEnabled(false);
    for (const P permission : MeetingSetupPermissions::all)
        EXPECT_FALSE(model().requestAccess(permission));
    EXPECT_TRUE(desktop.pending.empty());
}

TEST_F(MeetingSetupModelTest, TitlesAndPanes)
{
    // The order is checked too, since each entry is compared with the one at the same index of
    // MeetingSetupPermissions::all.
    const std::vector<std::pair<QString, SystemSettingsPane>> expected{
        {QStringLiteral("Microphone"), SystemSettingsPane::microphone},
        {QStringLiteral("Calendar"), SystemSettingsPane::calendars},
        {QStringLiteral("Reminders"), SystemSettingsPane::reminders},
    };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const P permission = MeetingSetupPermissions::all.at(index);
        EXPECT_EQ(MeetingSetupPermissions::title(permission), expected[index].first);
        EXPECT_EQ(MeetingSetupPermissions::settingsPane(permission), expected[index].second);
    }
}

// The desktop's own answers: a reachable sound source grants the microphone,
// the calendar service grants calendars and reminders, and a refused one's
// part of the desktop's settings goes to whoever opens them.
TEST_F(MeetingSetupModelTest, DesktopAccessFollowsWhatWorks)
{
    testing::FakePrivacyProbe probe;
    Permissions permissions(probe);
    QList<SystemSettingsPane> panes;
    MeetingSetupModel desktopModel(
        settings.store, [] { return true; },
        MeetingSetupModel::desktopAccess(permissions, [&panes](SystemSettingsPane pane) { panes << pane; }));
    // Unlike the fake, the real access answers later, so the model starts without statuses and the
    // test waits for the first ones.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !desktopModel.statuses().empty(); }, 10000));
    EXPECT_EQ(desktopModel.status(P::microphone), PermissionStatus::Granted);
    EXPECT_EQ(desktopModel.status(P::calendar), PermissionStatus::Granted);

    probe.calendarStore = false;
    probe.soundServer = false;
    desktopModel.refreshPermissions();
    // Waits for the new value itself, because the map is already filled with the answers of the
    // first read.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return desktopModel.status(P::calendar) == PermissionStatus::Denied; },
                                           10000));
    EXPECT_EQ(desktopModel.status(P::reminders), PermissionStatus::Denied);
    // A missing calendar service counts as denied for calendar and reminders alike, while a
    // missing sound server leaves the microphone undetermined, so it can still be asked for.
    EXPECT_EQ(desktopModel.status(P::microphone), PermissionStatus::NotDetermined);

    EXPECT_FALSE(desktopModel.requestAccess(P::reminders));
    EXPECT_EQ(panes, QList<SystemSettingsPane>{SystemSettingsPane::reminders});

    // Without a sound server asking cannot find a source: not allowed.
    ASSERT_TRUE(desktopModel.requestAccess(P::microphone));
    // The request stays set until its answer has been handled, so the message can be checked once
    // it is cleared.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !desktopModel.requesting().has_value(); }, 10000));
    EXPECT_EQ(desktopModel.message(),
              QStringLiteral("Microphone access was not allowed. You can change it later in System Settings."));

    // The sheet reads every second: the session bus is never asked on the
    // main thread, where a slow answer would hold up the windows.
    EXPECT_GE(probe.calendarStoreQuestions, 2);
    // The count above is a lower bound: one question for the first read and one for the refresh,
    // with more allowed for further reads.
    EXPECT_EQ(probe.calendarStoreQuestionsOnTheMainThread, 0);
}

} // namespace
} // namespace vrell
