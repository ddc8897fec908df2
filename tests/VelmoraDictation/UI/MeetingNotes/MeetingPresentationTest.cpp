/*
 * Checks the rules that turn stored meeting records into the texts and lists the page shows. The
 * functions take their input as arguments and return new values, so these tests need no widget,
 * coordinator or event loop. Some rules build on others: the library search looks at the title as
 * displayed and at roster names, and the selection falls back to the first entry of a list that is
 * already in order. Larger sets of cases sit in tables, one row for each rule or edge.
 */
#include "UI/MeetingNotes/MeetingPresentation.h"
#include "MeetingFixtures.h"
#include "ReferenceDate.h"
#include "Support/DateText.h"
#include "UI/MeetingNotes/MeetingStatusText.h"

#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace vrell {
namespace {

using namespace testing;
namespace P = MeetingPresentation;

// Keeps the order of the records, so a single comparison checks both which meetings are listed and
// how they are sorted.
QList<QUuid> ids(const QList<MeetingRecord> &records)
{
    QList<QUuid> list;
    for (const MeetingRecord &record : records)
        list.append(record.id);
    return list;
}

TEST(MeetingPresentation, ClockTexts)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut off, not rounded, so 59.9 gives 0:59. Hours appear from 3600 on and do not
    // roll over into days: 43389 is 43200 for 12 hours plus 189, which is 3 minutes and 9 seconds.
    // Negative, infinite and NaN input reads 0:00. Huge finite values are capped: the text for
    // 1e30 equals 2^62 seconds.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0:00"},         {-0.0, "0:00"},
        {-5, "0:00"},        {inf, "0:00"},
        {-inf, "0:00"},      {std::nan(""), "0:00"},
        {0.5, "0:00"},       {59.9, "0:59"},
        {307, "5:07"},       {3599, "59:59"},
        {3600, "1:00:00"},   {43389, "12:03:09"},
        {90000, "25:00:00"}, {1e30, "1281023894007607:45:04"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(P::duration(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(MeetingPresentation, TitlesFallBackToUntitledOnlyWhenBlank)
{
    // White space alone counts as blank. A title with words is trimmed at both ends, newline
    // included, while its inner space stays.
    EXPECT_EQ(P::title(meeting(idA, 0, QStringLiteral("   "))), QStringLiteral("Untitled meeting"));
    EXPECT_EQ(P::title(meeting(idA, 0)), QStringLiteral("Meeting"));
    EXPECT_EQ(P::title(meeting(idA, 0, QStringLiteral("  Weekly sync \n"))), QStringLiteral("Weekly sync"));
}

TEST(MeetingPresentation, LibraryFiltersOnTitleTextNamesAndOverview)
{
    // The stored title is blank, so the search "untitled" can find this meeting only through the
    // fallback title.
    MeetingRecord untitled = meeting(idA, 100, QStringLiteral(" "));
    MeetingRecord spoken = meeting(idB, 200, QStringLiteral("Budget"));
    spoken.segments = {segment(QStringLiteral("speaker-7"), 1, QStringLiteral("Let's talk about the Café menu"))};
    spoken.roster.insert(QStringLiteral("speaker-7"), QStringLiteral("Dana Whitfield"));
    MeetingRecord summarized = meeting(idC, 300, QStringLiteral("Launch"));
    // This dereference relies on meeting() returning a record that already has notes.
    summarized.notes->overview = QStringLiteral("We agreed on the roadmap.");
    const QList<MeetingRecord> all{untitled, spoken, summarized};

    // A search matches any part of a text and ignores case, also for letters outside ASCII. One
    // made only of white space counts as empty and lists all three, from 300 down to 100.
    const struct {
        const char *search;
        QList<QUuid> listed;
    } cases[] = {
        {"", {QUuid(idC), QUuid(idB), QUuid(idA)}},
        {" \n\t ", {QUuid(idC), QUuid(idB), QUuid(idA)}},
        {"untitled", {QUuid(idA)}},
        {"BUDGET", {QUuid(idB)}},
        {"café", {QUuid(idB)}},
        {"CAFÉ", {QUuid(idB)}},
        // Accents count.
        {"cafe", {}},
        {"whitfield", {QUuid(idB)}},
        // A raw speaker id is not a name.
        {"speaker-7", {}},
        {"roadmap", {QUuid(idC)}},
        {"nothing like this", {}},
    };
    // The literals are read as UTF-8 for the sake of the é, which fromLatin1 would turn into two
    // wrong characters.
    for (const auto &c : cases)
        EXPECT_EQ(ids(P::library(all, QString::fromUtf8(c.search))), c.listed) << c.search;
    EXPECT_TRUE(P::library({}, QString()).isEmpty());
}

TEST(MeetingPresentation, LibraryOrdersNewestFirstThenByIdText)
{
    // A and B share the start 50, so their id texts decide and A goes first although it is passed
    // last. C at 10 is older and ends the list.
    const QList<MeetingRecord> all{meeting(idB, 50), meeting(idC, 10), meeting(idA, 50)};
    EXPECT_EQ(ids(P::library(all, QString())), (QList<QUuid>{QUuid(idA), QUuid(idB), QUuid(idC)}));
}

TEST(MeetingPresentation, SelectionKeepsAListedMeetingElseTakesTheFirst)
{
    // The list is taken in the order given, so the fallback for a missing or unlisted selection is
    // its first entry, B.
    const QList<MeetingRecord> listed{meeting(idB, 2), meeting(idA, 1)};
    EXPECT_EQ(P::selection(QUuid(idA), listed), QUuid(idA));
    EXPECT_EQ(P::selection(QUuid(idC), listed), QUuid(idB));
    EXPECT_EQ(P::selection(std::nullopt, listed), QUuid(idB));
    // An empty list clears the selection, even if one was set.
    EXPECT_EQ(P::selection(QUuid(idA), {}), std::nullopt);
}

TEST(MeetingPresentation, TranscriptMatchesTextOrSpeakerAndSortsStably)
{
    MeetingRecord record = meeting(idA, 0);
    record.roster.insert(QStringLiteral("s1"), QStringLiteral("Priya"));
    const MeetingSegment late = segment(QStringLiteral("you"), 9, QStringLiteral("closing words"));
    const MeetingSegment first = segment(QStringLiteral("s1"), 2, QStringLiteral("hello"));
    const MeetingSegment tie = segment(QStringLiteral("raw-9"), 2, QStringLiteral("same start"));
    // Stored out of order on purpose of the sort: the line at 9 comes first. The two lines at 2
    // must keep their stored order, which only a stable sort promises.
    record.segments = {late, first, tie};

    const auto texts = [&](const QString &search) {
        QStringList list;
        for (const MeetingSegment &line : P::transcript(record, search))
            list << line.text;
        return list;
    };
    EXPECT_EQ(texts(QString()), (QStringList{"hello", "same start", "closing words"}));
    EXPECT_EQ(texts(QStringLiteral("priya")), QStringList{"hello"});
    // This speaker has no roster name, so the raw id stands in for it and can be searched.
    EXPECT_EQ(texts(QStringLiteral("RAW-9")), QStringList{"same start"});
    EXPECT_EQ(texts(QStringLiteral("  CLOSING ")), QStringList{"closing words"});
}

TEST(MeetingPresentation, AttendeeSuggestionsFoldCaseAndAccents)
{
    MeetingRecord record = meeting(idA, 0);
    EXPECT_TRUE(P::attendeeSuggestions(record).isEmpty());
    CalendarEventSnapshot event;
    // Each attendee gets an id of its own, so entries can only be merged by name.
    const auto attendee = [](std::optional<QString> name) {
        CalendarAttendee person;
        person.id = QUuid::createUuid().toString();
        person.name = std::move(name);
        return person;
    };
    // "José", "jose " and "JOSE" fold to the same name, and the first spelling is the one kept.
    // The missing and the blank name are left out, so six attendees give two suggestions.
    event.attendees = {attendee(QStringLiteral("José")),  attendee(std::nullopt),
                       attendee(QStringLiteral("jose ")), attendee(QStringLiteral("  ")),
                       attendee(QStringLiteral("JOSE")),  attendee(QStringLiteral("Ana"))};
    record.calendarLink = event;
    EXPECT_EQ(P::attendeeSuggestions(record), (QStringList{QStringLiteral("José"), QStringLiteral("Ana")}));
}

TEST(MeetingPresentation, SelectedActionsKeepOnlyCurrentItems)
{
    MeetingRecord record = meeting(idA, 0, QStringLiteral("Notes"));
    MeetingActionItem kept;
    kept.id = QUuid::createUuid();
    record.notes->actionItems = {kept};
    const QUuid gone = QUuid::createUuid();
    // The result is the overlap of the chosen ids and the record's items, so an id whose item is
    // gone drops out. Without notes there are no items and nothing stays chosen.
    EXPECT_EQ(P::selectedActions({kept.id, gone}, record), QSet<QUuid>{kept.id});
    record.notes.reset();
    EXPECT_TRUE(P::selectedActions({kept.id}, record).isEmpty());
}

TEST(MeetingPresentation, OwnerLabelsOnlyForGroundedItems)
{
    MeetingRecord record = meeting(idA, 0);
    record.roster.insert(QStringLiteral("s2"), QStringLiteral("Lee"));
    const auto item = [](MeetingGrounding grounding, std::optional<QString> speaker, std::optional<QString> owner) {
        MeetingActionItem action;
        action.grounding = grounding;
        action.ownerSpeakerID = std::move(speaker);
        action.owner = std::move(owner);
        return action;
    };
    using G = MeetingGrounding;
    // Without grounding there is no label, whatever else is set. For a grounded item the speaker
    // id goes before the owner text, so s2 with owner Sam gives Lee. An id that the roster lacks
    // is shown as it is, and owner text is trimmed, with blank text counting as none.
    const struct {
        MeetingActionItem item;
        std::optional<QString> label;
    } cases[] = {
        {item(G::unbacked, std::nullopt, QStringLiteral("Sam")), std::nullopt},
        {item(G::unchecked, QStringLiteral("s2"), std::nullopt), std::nullopt},
        {item(G::grounded, QStringLiteral("s2"), QStringLiteral("Sam")), QStringLiteral("Lee")},
        {item(G::grounded, QStringLiteral("s9"), std::nullopt), QStringLiteral("s9")},
        {item(G::grounded, std::nullopt, QStringLiteral("  Sam ")), QStringLiteral("Sam")},
        {item(G::grounded, std::nullopt, QStringLiteral("   ")), std::nullopt},
        {item(G::grounded, std::nullopt, std::nullopt), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(P::owner(c.item, record), c.label);
}

TEST(MeetingPresentation, StatusLabelsAndRowLines)
{
    using S = MeetingStatus;
    // Only recording and paused count as live; the processing steps that follow a recording do
    // not.
    const struct {
        S status;
        const char *label;
        bool live;
    } cases[] = {
        {S::recording, "Recording", true},
        {S::paused, "Microphone paused", true},
        {S::transcribing, "Finishing transcript", false},
        {S::diarizing, "Separating speakers", false},
        {S::summarizing, "Writing summary", false},
        {S::completed, "Saved", false},
        {S::failed, "Needs attention", false},
        {S::cancelled, "Stopped", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MeetingStatusText::label(c.status), QString::fromLatin1(c.label));
        EXPECT_EQ(MeetingStatusText::isLive(c.status), c.live);
        // A completed meeting has no row label at all, although its full label is "Saved". The
        // other states use the same text in both places.
        EXPECT_EQ(MeetingStatusText::rowLabel(c.status),
                  c.status == S::completed ? std::nullopt : std::optional<QString>(QString::fromLatin1(c.label)));
    }
}

TEST(MeetingPresentation, DateTextsFollowTheLocale)
{
    // Made in the system's time zone, so a conversion to local time still gives March 4 wherever
    // the test runs.
    const QDateTime noon(QDate(2026, 3, 4), QTime(12, 30), QTimeZone::systemTimeZone());
    // The locale is passed in, so the expected texts do not depend on the machine's own settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(DateText::monthAndDay(noon, english), QStringLiteral("Mar 4"));
    EXPECT_EQ(DateText::abbreviatedDate(noon, english), QStringLiteral("Mar 4, 2026"));
    EXPECT_EQ(DateText::monthAndDay(noon, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("4. März"));
}

} // namespace
} // namespace vrell
