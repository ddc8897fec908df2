/*
 * Checks how selected action items become reminders: the marker that identifies an item, the notes
 * written with it, the refusals, and what a run does when things change halfway. A run checks the
 * request, looks up existing copies once, then creates what is missing item by item. The fake
 * adapter counts those calls and can hold, fail or alter them at a chosen point. Nearly every test
 * also asks isWriting() at the end, because a run that kept the write-back occupied would turn
 * later ones away as busy.
 */
#include "MeetingLibrary/RemindersWriteBack.h"
#include "ErrorKindOf.h"
#include "FakeMeetingRemindersAdapter.h"
#include "MeetingLibraryFixtures.h"
#include "RunBlocking.h"
#include "WaitForEvent.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace vrell;
using namespace vrell::testing;
using Kind = RemindersWriteBackError::Kind;

namespace {

const QString account = QStringLiteral("abc");
// A set has no order of its own, so wherever results are checked by position the order comes from
// the meeting's notes.
const QSet<QUuid> allItems{deckItemID, roomItemID, callItemID};

// A write-back over a fake with two writable lists. Tests that need several situations make one
// fixture for each, so that counters and hooks do not carry over.
struct WriteBackFixture {
    WriteBackFixture()
    {
        adapter->addList(QStringLiteral("work"), QStringLiteral("Work"), QStringLiteral("On This Computer"));
        adapter->addList(QStringLiteral("home"), QStringLiteral("Home"), QStringLiteral("On This Computer"));
    }

    // Returns the task without waiting for it, so that a test can change access, cancel or start a
    // second run while this one is held in its lookup. Use add() when nothing has to happen in
    // between.
    QCoro::Task<MeetingReminderWriteResult> start(const QSet<QUuid> &items, const QString &listID = "work",
                                                  const MeetingRecord &record = plannedMeeting(),
                                                  const QString &accountID = account, bool explicitAction = true,
                                                  CancellationToken token = {})
    {
        // The callback reads the member each time it is asked, so a test can set current to false
        // in mid-run. It refers to this fixture, which must therefore outlive the task.
        return writeBack.addSelected(
            accountID, record, items, listID, explicitAction, [this] { return current; }, token);
    }

    MeetingReminderWriteResult add(const QSet<QUuid> &items, const QString &listID = "work",
                                   const MeetingRecord &record = plannedMeeting(), const QString &accountID = account,
                                   bool explicitAction = true)
    {
        return runBlocking(start(items, listID, record, accountID, explicitAction));
    }

    std::optional<Kind> errorOf(const std::function<void()> &call)
    {
        return errorKindOf<RemindersWriteBackError>(call);
    }

    // Declared before the write-back that is built from it, and shared so that a test can still
    // reach it.
    std::shared_ptr<FakeMeetingRemindersAdapter> adapter = std::make_shared<FakeMeetingRemindersAdapter>();
    RemindersWriteBack writeBack{adapter};
    // Answers the run's question whether its request still holds; once it is false the run ends
    // with CancelledError.
    bool current = true;
};

QList<MeetingReminderDisposition> dispositionsOf(const MeetingReminderWriteResult &result)
{
    QList<MeetingReminderDisposition> dispositions;
    for (const MeetingReminderOutcome &outcome : result.outcomes)
        dispositions.append(outcome.disposition);
    return dispositions;
}

QString createFailure(const QString &middle)
{
    // The frame around a reason for a failed creation. With "The disk is full." it gives "Could
    // not confirm this reminder was saved. The disk is full. Retry checks for an existing copy
    // first."
    return QStringLiteral("Could not confirm this reminder was saved. ") + middle
        + QStringLiteral(" Retry checks for an existing copy first.");
}

} // namespace

TEST(RemindersWriteBack, MarkersFrameTheAccountMeetingAndItemAndHashThem)
{
    // Written out in full because markers are how a later run recognizes reminders it has already
    // made. If the framing or the hash changed, existing copies would no longer match and would be
    // created again.
    EXPECT_EQ(RemindersWriteBack::marker(account, plannedMeetingID, deckItemID),
              "velmora-vrell-action://v1/9b2ec99649dc1283136a5374750e33a8debe6673087b0fc0821c3a0ca47198d3");
    EXPECT_EQ(RemindersWriteBack::marker(QStringLiteral("  ab"), plannedMeetingID, deckItemID),
              "velmora-vrell-action://v1/e0e3db2e149d69a251ae4561b6e5fe012639482d05b4972b13391fccf951454c")
        << "the account id is neither trimmed nor folded";
    // One character but two bytes in UTF-8, so a length counted in characters would give another
    // marker.
    EXPECT_EQ(RemindersWriteBack::marker(QStringLiteral("é"), plannedMeetingID, deckItemID),
              "velmora-vrell-action://v1/f640d012e082169768ff154ddc0bce0fe48a0c3cc9674a8fac2271460e261dbd")
        << "lengths count UTF-8 bytes";
    // Each entry after the first differs from it in one input: the account, the meeting or the
    // item. A set drops equal strings, so a size of 4 shows that every input counts.
    const QSet<QString> distinct{RemindersWriteBack::marker(account, plannedMeetingID, deckItemID),
                                 RemindersWriteBack::marker(QStringLiteral("abd"), plannedMeetingID, deckItemID),
                                 RemindersWriteBack::marker(account, roomItemID, deckItemID),
                                 RemindersWriteBack::marker(account, plannedMeetingID, roomItemID)};
    EXPECT_EQ(distinct.size(), 4);
}

TEST(RemindersWriteBack, NotesNameTheMeetingOwnerEvidenceDueTextAndSources)
{
    const MeetingRecord record = plannedMeeting();
    const auto &items = record.notes->actionItems;
    // The item lists its sources as second, first, second; the text gives the first and then the
    // second, without the repeat.
    EXPECT_EQ(RemindersWriteBack::notes(items[0], record),
              "From Velmora Vrell: Launch planning\n"
              "Meeting ID: 6F9619FF-8B86-D011-B42D-00C04FC964FF\n"
              "Owner: You\n"
              "Owner evidence: grounded\n"
              "Due (as stated): by Friday\n"
              "Local source segment IDs: AAAAAAAA-0000-4000-8000-000000000001, BBBBBBBB-0000-4000-8000-000000000002");
    // The owner, due and source lines are left out when there is nothing to show, but the evidence
    // line stays and says "unchecked".
    EXPECT_EQ(RemindersWriteBack::notes(items[1], record),
              "From Velmora Vrell: Launch planning\n"
              "Meeting ID: 6F9619FF-8B86-D011-B42D-00C04FC964FF\n"
              "Owner evidence: unchecked")
        << "an empty due text gives no line";
    // A due text of spaces is not treated as empty: the line ends with the separating space and
    // the three spaces of the text itself.
    EXPECT_EQ(RemindersWriteBack::notes(items[2], record),
              "From Velmora Vrell: Launch planning\n"
              "Meeting ID: 6F9619FF-8B86-D011-B42D-00C04FC964FF\n"
              "Owner: Grace\n"
              "Owner evidence: unbacked\n"
              "Due (as stated):    ");
}

TEST(RemindersWriteBack, RefusesBadRequestsInOrderWithoutWriting)
{
    // Two damaged copies for the table below: one has lost its notes, the other has only
    // whitespace as the task of its second item, the room.
    MeetingRecord withoutNotes = plannedMeeting();
    withoutNotes.notes.reset();
    MeetingRecord blankTask = plannedMeeting();
    blankTask.notes->actionItems[1].task = QStringLiteral(" \t\n ");
    struct Case {
        const char *name;
        std::function<void(WriteBackFixture &)> arrange;
        QSet<QUuid> items;
        MeetingRecord record;
        QString accountID;
        bool explicitAction;
        QString listID;
        std::optional<Kind> expected;
    };
    // Cases with two faults fix the order of the checks. An empty account without access reports
    // the account, so that is checked first; an account of one space passes that check and reports
    // the missing access.
    const Case cases[] = {
        {"no explicit action", {}, allItems, plannedMeeting(), account, false, "work", Kind::explicitActionRequired},
        {"an empty account before access", [](WriteBackFixture &f) { f.adapter->access = false; }, allItems,
         plannedMeeting(), QString(), true, "work", Kind::invalidAccount},
        {"no access", [](WriteBackFixture &f) { f.adapter->access = false; }, allItems, plannedMeeting(), " ", true,
         "work", Kind::permissionRequired},
        {"an item no longer in the notes",
         {},
         {deckItemID, QUuid::createUuid()},
         plannedMeeting(),
         account,
         true,
         "work",
         Kind::invalidSelection},
        {"notes gone", {}, {deckItemID}, withoutNotes, account, true, "work", Kind::invalidSelection},
        {"a blank task", {}, {deckItemID, roomItemID}, blankTask, account, true, "work", Kind::invalidSelection},
        {"a list that is not offered", {}, allItems, plannedMeeting(), account, true, "gone", Kind::listUnavailable},
        {"a read-only list", [](WriteBackFixture &f) { f.adapter->addList("shared", "Shared", "Team", false); },
         allItems, plannedMeeting(), account, true, "shared", Kind::listUnavailable},
    };
    for (const Case &c : cases) {
        WriteBackFixture fixture;
        if (c.arrange)
            c.arrange(fixture);
        EXPECT_EQ(fixture.errorOf([&] { fixture.add(c.items, c.listID, c.record, c.accountID, c.explicitAction); }),
                  c.expected)
            << c.name;
        // A refusal has to come before the store is touched: no reminder, no lookup, and the
        // write-back free again.
        EXPECT_TRUE(fixture.adapter->reminders.isEmpty()) << c.name;
        EXPECT_EQ(fixture.adapter->lookups, 0) << c.name;
        EXPECT_FALSE(fixture.writeBack.isWriting()) << c.name;
    }
}

TEST(RemindersWriteBack, AnEmptySelectionIsAnEmptyResultWithoutTheStore)
{
    WriteBackFixture fixture;
    // The list does not exist, yet no error is raised: an empty selection returns before lists are
    // read, as the zero count of listings confirms.
    const MeetingReminderWriteResult result = fixture.add({}, QStringLiteral("gone"));
    EXPECT_TRUE(result.outcomes.isEmpty());
    EXPECT_EQ(result.createdCount() + result.existingCount() + result.failedCount(), 0);
    EXPECT_EQ(fixture.adapter->listings + fixture.adapter->lookups + fixture.adapter->creations, 0);
    EXPECT_FALSE(fixture.writeBack.isWriting());
}

TEST(RemindersWriteBack, WritesOnceAndASecondRunFindsEveryCopyInAnyList)
{
    WriteBackFixture fixture;
    const MeetingReminderWriteResult first = fixture.add({callItemID, deckItemID, roomItemID});
    ASSERT_EQ(first.outcomes.size(), 3);
    EXPECT_EQ(first.createdCount(), 3);
    EXPECT_EQ(first.outcomes[0].actionItemID, deckItemID) << "outcomes follow the notes, not the selection";
    EXPECT_EQ(first.outcomes[1].actionItemID, roomItemID);
    EXPECT_EQ(first.outcomes[2].actionItemID, callItemID);
    ASSERT_EQ(fixture.adapter->reminders.size(), 3);
    EXPECT_EQ(fixture.adapter->reminders[1].title, "  Book the room  ") << "the task's spaces stay";
    EXPECT_EQ(fixture.adapter->reminders[0].marker, RemindersWriteBack::marker(account, plannedMeetingID, deckItemID));
    EXPECT_EQ(fixture.adapter->reminders[0].notes,
              RemindersWriteBack::notes(plannedMeeting().notes->actionItems[0], plannedMeeting()));
    EXPECT_EQ(fixture.adapter->lookups, 1) << "one lookup serves the whole selection";

    // The copies were all made in "work". Asking for "home" must find the same three by their
    // markers, with the same reminder ids, and not make new ones there.
    for (const QString &list : {QStringLiteral("work"), QStringLiteral("home")}) {
        const MeetingReminderWriteResult again = fixture.add(allItems, list);
        EXPECT_EQ(again.existingCount(), 3) << list.toStdString();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(again.outcomes[i].reminderID, first.outcomes[i].reminderID) << list.toStdString();
    }
    EXPECT_EQ(fixture.adapter->reminders.size(), 3) << "nothing was created twice";

    // The account is part of the marker, so the same item under another account has no copy yet
    // and is created.
    const MeetingReminderWriteResult otherAccount = fixture.add({deckItemID}, "work", plannedMeeting(), "abd");
    EXPECT_EQ(dispositionsOf(otherAccount), QList{MeetingReminderDisposition::created});
    EXPECT_FALSE(fixture.writeBack.isWriting());
}

TEST(RemindersWriteBack, AFailedCreationIsCountedAndTheRunGoesOn)
{
    WriteBackFixture fixture;
    // Items are created in the order of the notes, so the second creation is the room; the call
    // after it must still be tried.
    fixture.adapter->failingCreations = {2};
    const MeetingReminderWriteResult result = fixture.add(allItems);
    EXPECT_EQ(dispositionsOf(result),
              (QList{MeetingReminderDisposition::created, MeetingReminderDisposition::failed,
                     MeetingReminderDisposition::created}));
    EXPECT_EQ(result.outcomes[1],
              (MeetingReminderOutcome{roomItemID, std::nullopt, MeetingReminderDisposition::failed,
                                      createFailure("The disk is full.")}));
    EXPECT_EQ(result.createdCount(), 2);
    EXPECT_EQ(result.failedCount(), 1);
    EXPECT_FALSE(fixture.writeBack.isWriting());

    // The room's new attempt is the fourth creation in the fake's count, no longer the failing
    // second one, so it succeeds while the other two are found by their markers.
    const MeetingReminderWriteResult retry = fixture.add(allItems);
    EXPECT_EQ(dispositionsOf(retry),
              (QList{MeetingReminderDisposition::alreadyExists, MeetingReminderDisposition::created,
                     MeetingReminderDisposition::alreadyExists}));
}

TEST(RemindersWriteBack, ChangesDuringTheLoopFailTheRemainingItemsOrEndTheRun)
{
    WriteBackFixture listDeleted;
    // Removes the "work" list, which was added first, just before the second creation. That one
    // and the third then fail, each as a failed item, while the run itself goes on to its end.
    listDeleted.adapter->beforeCreate = [&](int creation) {
        if (creation == 2)
            listDeleted.adapter->lists.removeFirst();
    };
    const MeetingReminderWriteResult afterDeletion = listDeleted.add(allItems);
    EXPECT_EQ(afterDeletion.createdCount(), 1);
    EXPECT_EQ(afterDeletion.outcomes[2].errorMessage,
              createFailure(RemindersWriteBackError::description(Kind::listUnavailable)));
    EXPECT_FALSE(listDeleted.writeBack.isWriting());

    WriteBackFixture accessLost;
    // Here the loss of access is noticed before the next creation, so the remaining items carry
    // the plain permission text without the frame of a failed save, and the count of creations
    // stays at 1.
    accessLost.adapter->afterCreate = [&](int) { accessLost.adapter->access = false; };
    const MeetingReminderWriteResult withoutAccess = accessLost.add(allItems);
    EXPECT_EQ(withoutAccess.createdCount(), 1);
    EXPECT_EQ(withoutAccess.outcomes[1].errorMessage, RemindersWriteBackError::description(Kind::permissionRequired));
    EXPECT_EQ(withoutAccess.outcomes[2].errorMessage, RemindersWriteBackError::description(Kind::permissionRequired));
    EXPECT_EQ(accessLost.adapter->creations, 1) << "no store call without access";
    EXPECT_FALSE(accessLost.writeBack.isWriting());

    WriteBackFixture replaced;
    // A request that no longer holds ends the whole run with an exception instead of failing the
    // remaining items one by one, so the caller gets no result to show.
    replaced.adapter->afterCreate = [&](int) { replaced.current = false; };
    EXPECT_THROW(replaced.add(allItems), CancelledError);
    EXPECT_EQ(replaced.adapter->reminders.size(), 1) << "what was created stays";
    EXPECT_FALSE(replaced.writeBack.isWriting());
}

TEST(RemindersWriteBack, ALookupThatFailsOrIsCancelledCreatesNothing)
{
    WriteBackFixture failing;
    failing.adapter->lookupFails = true;
    EXPECT_EQ(failing.errorOf([&] { failing.add(allItems); }), Kind::lookupFailed);
    EXPECT_EQ(failing.adapter->creations, 0);
    EXPECT_FALSE(failing.writeBack.isWriting());

    WriteBackFixture accessLost;
    // Holds the run inside the lookup so that access can be withdrawn there. Access was granted
    // when the run began, so the error proves that it is checked again after the lookup.
    accessLost.adapter->lookupGate.emplace();
    auto run = accessLost.start(allItems);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return accessLost.adapter->lookupWaiting; }));
    accessLost.adapter->access = false;
    accessLost.adapter->lookupGate->set();
    EXPECT_EQ(accessLost.errorOf([&] { runBlocking(run); }), Kind::permissionRequired);
    EXPECT_EQ(accessLost.adapter->creations, 0);
    EXPECT_FALSE(accessLost.writeBack.isWriting());

    WriteBackFixture cancelled;
    cancelled.adapter->lookupGate.emplace();
    // The run receives a copy of the token, and cancelling this one still reaches it because
    // copies share their state.
    CancellationToken token;
    auto cancelledRun = cancelled.start(allItems, "work", plannedMeeting(), account, true, token);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return cancelled.adapter->lookupWaiting; }));
    EXPECT_TRUE(cancelled.writeBack.isWriting());
    token.cancel();
    // The gate is never opened in this part, so it is the cancellation alone that ends the wait.
    EXPECT_THROW(runBlocking(cancelledRun), CancelledError);
    EXPECT_TRUE(cancelled.adapter->lookupSawCancellation) << "the store's request is cancelled too";
    EXPECT_EQ(cancelled.adapter->creations, 0);
    EXPECT_FALSE(cancelled.writeBack.isWriting());
}

TEST(RemindersWriteBack, ASecondRunDuringTheLookupIsBusyWhileListingStillWorks)
{
    WriteBackFixture fixture;
    fixture.adapter->lookupGate.emplace();
    auto first = fixture.start(allItems);
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return fixture.adapter->lookupWaiting; }));
    // Turned away at once while the first run is still held. Listing is not a write, so it works
    // meanwhile, and the first run then finishes with all three items.
    EXPECT_EQ(fixture.errorOf([&] { fixture.add({deckItemID}); }), Kind::busy);
    EXPECT_EQ(runBlocking(fixture.writeBack.writableLists(true)).size(), 2);
    fixture.adapter->lookupGate->set();
    EXPECT_EQ(runBlocking(first).createdCount(), 3);
    EXPECT_FALSE(fixture.writeBack.isWriting());
}

TEST(RemindersWriteBack, ListsAreSortedBySourceTitleAndIdAndNeedAccess)
{
    WriteBackFixture fixture;
    fixture.adapter->lists.clear();
    // The ids give the expected result, 0 to 3. Sources compare with capitals before small
    // letters, which puts "iCloud" after "On This Computer", and the read-only list is left out
    // altogether.
    fixture.adapter->addList("3", "Errands", "iCloud");
    fixture.adapter->addList("2", "errands", "On This Computer");
    fixture.adapter->addList("1", "Errands", "On This Computer");
    fixture.adapter->addList("0", "Zed", "Exchange");
    fixture.adapter->addList("9", "Read only", "Exchange", false);
    QStringList ids;
    for (const MeetingReminderList &list : runBlocking(fixture.writeBack.writableLists(true)))
        ids.append(list.id);
    EXPECT_EQ(ids, (QStringList{"0", "1", "2", "3"}));

    fixture.adapter->access = false;
    EXPECT_EQ(fixture.errorOf([&] { runBlocking(fixture.writeBack.writableLists(true)); }), Kind::permissionRequired);
}

TEST(RemindersWriteBack, ErrorTextsAreTheUsersOwn)
{
    // Spelled out because the library's actions show these messages to the user; a change of
    // wording has to be made here as well.
    const std::pair<Kind, const char *> texts[] = {
        {Kind::explicitActionRequired, "Choose Add to Reminders to copy selected action items."},
        {Kind::permissionRequired, "Allow Reminders access to choose a list and add action items."},
        {Kind::listUnavailable, "The selected Reminders list is unavailable or read-only. Choose a writable list."},
        {Kind::invalidSelection, "The selected action items have changed. Review them and try again."},
        {Kind::invalidAccount, "Sign in before adding action items to Reminders."},
        {Kind::busy, "Action items are already being added. Wait for that operation to finish."},
        {Kind::lookupFailed, "Vrell could not check existing reminders. Nothing else was added; try again."},
    };
    for (const auto &[kind, text] : texts)
        EXPECT_EQ(RemindersWriteBackError(kind).message(), QString::fromUtf8(text));
}
