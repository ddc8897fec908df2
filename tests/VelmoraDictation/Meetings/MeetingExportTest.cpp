/*
 * Checks what MeetingNoteExport writes for a meeting: prose as plain text or Markdown, SRT
 * subtitles, CSV, and the file name. fixture() builds one rich record whose output must equal the
 * golden files, while bare() builds a minimal one to which the other tests add their own odd
 * values. Expected output is mostly spelled out in full, so a change in wording, spacing, escaping
 * or line endings shows up here. A change to fixture() has to go together with the golden files.
 */
#include "MeetingFixtures.h"
#include "Meetings/MeetingNoteExport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <limits>

using namespace vrell;
using vrell::testing::meetingSegment;
using vrell::testing::meetingUuid;

namespace {

const QUuid youID = meetingUuid("11111111-0000-4000-8000-000000000001");
const QUuid danaID = meetingUuid("22222222-0000-4000-8000-000000000002");
const QUuid othersID = meetingUuid("33333333-0000-4000-8000-000000000003");
const QUuid untimedID = meetingUuid("44444444-0000-4000-8000-000000000004");
// Belongs to no segment, so citing it as evidence gives a source that cannot be found.
const QUuid missingID = meetingUuid("DDDDDDDD-0000-4000-8000-00000000000D");

// 2026-03-04T10:00:00Z, in seconds since 2001-01-01 UTC.
constexpr double tenOClock = 794'311'200;

// The small meeting every golden file renders.
MeetingRecord fixture()
{
    MeetingRecord record;
    record.id = meetingUuid("0C0FFEE0-1234-4ABC-8DEF-000000000001");
    record.startedAt = tenOClock;
    record.endedAt = tenOClock + 3600;
    record.detectedApp = QStringLiteral(" us.zoom.xos ");
    // One attendee has a blank name but an address, the other a name but no address, so the
    // exports meet both gaps.
    record.calendarLink = CalendarEventSnapshot{
        QStringLiteral("cal-1:evt-9:794311200"),
        QStringLiteral("cal-1"),
        QStringLiteral("Beta sync"),
        tenOClock,
        tenOClock + 3600,
        {CalendarAttendee{QStringLiteral("mailto:ann@example.com"), QStringLiteral("  "),
                          QStringLiteral("ann@example.com"), false},
         CalendarAttendee{QStringLiteral("mailto:bo@example.com"), QStringLiteral("Bo"), std::nullopt, true}},
        std::nullopt,
        std::nullopt,
    };
    MeetingSegment you = meetingSegment(youID, 1.5, 4.25, QStringLiteral("Let's ship the beta (v2)."));
    // Differs from the cleaned text, unlike the segment in ProseEdgeCases, whose equal raw text
    // prints no original transcript.
    you.rawText = QStringLiteral("lets ship the beta v2");
    MeetingSegment dana = meetingSegment(danaID, 0, 1.2, QStringLiteral("Hi <all> & welcome"), MeetingTrack::others);
    dana.speakerID = QStringLiteral("speaker:QQ");
    // Starts 1 hour, 1 minute, 1 second and 7 milliseconds in, so each part of the time is filled.
    // The text mixes CRLF line ends, a blank line and padding.
    const MeetingSegment others = meetingSegment(
        othersID, 3661.007, 3662.5, QStringLiteral("  Line one\r\n\r\n  line two  "), MeetingTrack::others);
    // Its start is negative, and its text would be a formula in a spreadsheet.
    const MeetingSegment untimed = meetingSegment(untimedID, -1, 2, QStringLiteral("=SUM(A1)"));
    // The segments are deliberately out of time order: they start at 3661.007, 1.5, -1 and 0
    // seconds.
    record.segments = {others, you, untimed, dana};
    record.roster = {{QStringLiteral("you"), QStringLiteral("You")},
                     {QStringLiteral("others"), QStringLiteral("Others")},
                     {QStringLiteral("speaker:QQ"), QStringLiteral("Dana & Co")}};
    MeetingNotes notes;
    notes.title = QStringLiteral("Beta plan: Q2/Q3");
    notes.overview = QStringLiteral("We agreed.");
    notes.decisions = {QStringLiteral("Ship beta")};
    notes.reversed = {QStringLiteral("Delay")};
    // The evidence names one segment twice and, between the two, one that does not exist.
    notes.actionItems = {MeetingActionItem{meetingUuid("CCCCCCCC-0000-4000-8000-00000000000C"),
                                           QStringLiteral("Send notes"),
                                           QStringLiteral("Bob"),
                                           QStringLiteral("speaker:QQ"),
                                           QStringLiteral(" Friday "),
                                           {danaID, missingID, danaID},
                                           MeetingGrounding::grounded}};
    notes.engine = QStringLiteral("apple-foundation-models");
    notes.generatedAt = tenOClock + 3700.25;
    record.notes = notes;
    record.recordingKept = true;
    record.status = MeetingStatus::completed;
    record.updatedAt = tenOClock + 3700.25;
    return record;
}

QString golden(const char *name)
{
    QFile file(QStringLiteral(VRELL_EXPORT_GOLDEN_DIR "/") + QLatin1String(name));
    // ASSERT_TRUE would not compile in a function that returns a value. After a failed open the
    // text is empty and the test has already been marked as failed.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// Has no notes, no end time and no roster entries of its own; tests add just what they examine.
MeetingRecord bare(QList<MeetingSegment> segments = {})
{
    MeetingRecord record;
    record.id = meetingUuid("0C0FFEE0-1234-4ABC-8DEF-000000000001");
    record.startedAt = tenOClock;
    record.segments = std::move(segments);
    record.status = MeetingStatus::failed;
    return record;
}

} // namespace

TEST(MeetingExportTest, RendersTheFixtureAsTheGoldenFiles)
{
    const MeetingRecord record = fixture();
    const std::vector<std::pair<MeetingNoteExportFormat, const char *>> formats{
        {MeetingNoteExportFormat::text, "meeting.txt"},
        {MeetingNoteExportFormat::markdown, "meeting.md"},
        {MeetingNoteExportFormat::srt, "meeting.srt"},
        {MeetingNoteExportFormat::csv, "meeting.csv"},
    };
    for (const auto &[format, file] : formats) {
        const MeetingNoteExportDocument document = MeetingNoteExport::document(record, format);
        EXPECT_EQ(document.text.toStdString(), golden(file).toStdString()) << file;
        // The colon and the slash in the title each become a hyphen, and the last part is the
        // first eight digits of the meeting's identifier.
        EXPECT_EQ(document.filename,
                  QStringLiteral("2026-03-04-Beta plan- Q2-Q3-0C0FFEE0.")
                      + MeetingNoteExportFormats::fileExtension(format));
    }
}

TEST(MeetingExportTest, FormatsAndContentTypes)
{
    QStringList raw;
    for (const MeetingNoteExportFormat format : MeetingNoteExportFormats::all)
        raw.append(MeetingNoteExportFormats::rawValue(format));
    // Fixes both the raw names and the order in which the formats are listed.
    EXPECT_EQ(raw,
              (QStringList{QStringLiteral("text"), QStringLiteral("markdown"), QStringLiteral("srt"),
                           QStringLiteral("csv")}));
    // The lookup respects case: "srt" is a format, "SRT" is not.
    EXPECT_EQ(MeetingNoteExportFormats::fromRawValue(QStringLiteral("SRT")), std::nullopt);
    EXPECT_EQ(MeetingNoteExportFormats::contentType(MeetingNoteExportFormat::text), QStringLiteral("text/plain"));
    EXPECT_EQ(MeetingNoteExportFormats::contentType(MeetingNoteExportFormat::csv), QStringLiteral("text/csv"));
    // For these two formats the exact type is left open; it must just be more specific than the
    // generic binary one.
    for (const MeetingNoteExportFormat format : {MeetingNoteExportFormat::markdown, MeetingNoteExportFormat::srt}) {
        const QString type = MeetingNoteExportFormats::contentType(format);
        EXPECT_FALSE(type.isEmpty());
        EXPECT_NE(type, QStringLiteral("application/octet-stream"));
    }
}

TEST(MeetingExportTest, RecordsWithoutNotesOrSegments)
{
    const QString text = MeetingNoteExport::prose(bare(), false);
    EXPECT_TRUE(text.endsWith(QStringLiteral(
        "\n\nSummary: not generated. The transcript is available below.\n\nTranscript\n\nNo transcript segments.\n")));
    EXPECT_EQ(MeetingNoteExport::subtitles(bare()), QString());
    // Each segment is unfit for a cue for its own reason: 1.0001 and 1.0004 both come to 1000
    // milliseconds and leave a cue of no length, the second has no visible text, and the third has
    // no finite end.
    MeetingRecord unusable = bare(
        {meetingSegment(youID, 1.0001, 1.0004, QStringLiteral("same millisecond")),
         meetingSegment(danaID, 2, 3, QStringLiteral(" \n ")),
         meetingSegment(othersID, 5, std::numeric_limits<double>::infinity(), QStringLiteral("x"))});
    EXPECT_EQ(MeetingNoteExport::subtitles(unusable), QString());
    // Prose still prints the segment that subtitles leave out, with equal start and end times.
    EXPECT_TRUE(
        MeetingNoteExport::prose(unusable, false).contains(QStringLiteral("[00:00:01.000 \u2013 00:00:01.000]")));

    const QString csv = MeetingNoteExport::csv(bare({meetingSegment(youID, 0, 1, QStringLiteral("hi"))}));
    const QStringList rows = csv.split(QStringLiteral("\r\n"));
    // The sum is 9. Splitting after the final CRLF yields one empty string, which is the last 1.
    EXPECT_EQ(rows.size(), 1 + 4 + 1 + 1 + 1 + 1) << "header, metadata, title, status, transcript, end";
    // The header is row 0, the metadata rows 1 to 4 and the title row 5, so the status is row 6.
    EXPECT_EQ(rows.at(6), QStringLiteral(R"("summary_status","","","","","","","not_generated","","","","","","","")"));
}

TEST(MeetingExportTest, SubtitleCuesAreNumberedWithoutGapsAndCleaned)
{
    // A blank line ends a cue in SRT, so empty lines inside the text have to go, and each
    // remaining line is trimmed.
    MeetingSegment first = meetingSegment(youID, 0, 1, QStringLiteral("  one  \r\n\r\n   \r\n two"));
    MeetingSegment blank = meetingSegment(danaID, 2, 3, QStringLiteral("   "));
    // 360,000 seconds are 100 hours: the hour field grows to three digits instead of wrapping.
    MeetingSegment late = meetingSegment(othersID, 360'000, 360'001.5, QStringLiteral("a <b> & c"),
                                         MeetingTrack::others);
    late.speakerID = QStringLiteral("speaker:x");
    MeetingRecord record = bare({late, blank, first});
    record.roster.insert(QStringLiteral("speaker:x"), QStringLiteral("Line\nbreak & <co>"));
    // Cues are sorted by start and numbered after the blank one is dropped, giving 1 and 2. A line
    // break in a speaker's name becomes a space, because the name shares a line with the text, and
    // markup characters are escaped. The first cue says "you" because this roster holds no display
    // name for that speaker.
    EXPECT_EQ(MeetingNoteExport::subtitles(record).toStdString(),
              "1\n00:00:00,000 --> 00:00:01,000\nyou: one\ntwo\n\n"
              "2\n100:00:00,000 --> 100:00:01,500\nLine break &amp; &lt;co&gt;: a &lt;b&gt; &amp; c\n");
}

TEST(MeetingExportTest, CsvCellsAreQuotedAndFormulasGuarded)
{
    // An apostrophe in front makes a spreadsheet take the cell as text. The check looks past
    // leading spaces, as "   =cmd" shows, but keeps them in the output. A cell of spaces alone
    // gets no apostrophe. Quotes inside a cell are doubled, and line breaks stay as they are
    // within the quotes.
    const std::vector<std::pair<QString, QString>> cells{
        {QStringLiteral("=1+1"), QStringLiteral(R"("'=1+1")")},
        {QStringLiteral("   =cmd"), QStringLiteral(R"("'   =cmd")")},
        {QStringLiteral("+x"), QStringLiteral(R"("'+x")")},
        {QStringLiteral("-x"), QStringLiteral(R"("'-x")")},
        {QStringLiteral("@x"), QStringLiteral(R"("'@x")")},
        {QStringLiteral("   "), QStringLiteral(R"("   ")")},
        {QStringLiteral("say \"hi\""), QStringLiteral(R"("say ""hi""")")},
        {QStringLiteral("two\nlines"), QStringLiteral("\"two\nlines\"")},
        {QStringLiteral("a,b"), QStringLiteral(R"("a,b")")},
    };
    for (const auto &[text, cell] : cells) {
        const QString csv = MeetingNoteExport::csv(bare({meetingSegment(youID, 0, 1, text)}));
        const QString row =
            QStringLiteral(R"("transcript","11111111-0000-4000-8000-000000000001","","0.000","1.000","you","you",)")
            + cell + QStringLiteral(R"(,"","","","","","","session_relative")") + QStringLiteral("\r\n");
        // The transcript comes last in the file, so the row can be matched at its end, including
        // the closing CRLF.
        EXPECT_TRUE(csv.endsWith(row)) << csv.toStdString() << text.toStdString();
    }
}

TEST(MeetingExportTest, FileNamesAreCleanedAndCutAtWholeCharacters)
{
    MeetingRecord record = bare();
    // The notes must exist before titled() runs, since it writes through the optional.
    record.notes = MeetingNotes{};
    // Captures the record by reference, so the start time changed at the end of this test takes
    // effect in the next call.
    const auto titled = [&record](const QString &title) {
        record.notes->title = title;
        return MeetingNoteExport::filename(record, MeetingNoteExportFormat::csv);
    };
    // A title with nothing left after cleaning falls back to "Meeting".
    EXPECT_EQ(titled(QStringLiteral("//..//")), QStringLiteral("2026-03-04-Meeting-0C0FFEE0.csv"));
    EXPECT_EQ(titled(QStringLiteral("   ")), QStringLiteral("2026-03-04-Meeting-0C0FFEE0.csv"));
    // The tab and the zero-width space each become a hyphen; the one that would replace the final
    // question mark is trimmed off.
    EXPECT_EQ(titled(QStringLiteral("a\tb\u200Bc?")), QStringLiteral("2026-03-04-a-b-c-0C0FFEE0.csv"));
    // This character takes three bytes in UTF-8, so of 300 bytes the first 180, or 60 characters,
    // are kept.
    const QString threeByte(100, QChar(0x4E2D));
    EXPECT_EQ(titled(threeByte),
              QStringLiteral("2026-03-04-") + QString(60, QChar(0x4E2D)) + QStringLiteral("-0C0FFEE0.csv"));
    // 179 bytes, then a three-byte character that would cross 180.
    const QString cut = QString(179, QLatin1Char('a')) + QChar(0x4E2D) + QStringLiteral("b");
    EXPECT_EQ(titled(cut),
              QStringLiteral("2026-03-04-") + QString(179, QLatin1Char('a')) + QStringLiteral("-0C0FFEE0.csv"));
    // A flag is one character of eight bytes; it is kept whole or not at all.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    // 175 plus 8 is 183, over the limit of 180. The first of the flag's two code points would
    // still fit, at 179 bytes, but would leave half a flag, so both are dropped.
    EXPECT_EQ(titled(QString(175, QLatin1Char('a')) + flag),
              QStringLiteral("2026-03-04-") + QString(175, QLatin1Char('a')) + QStringLiteral("-0C0FFEE0.csv"));
    // A start that is not a number gives no date, so a fixed word takes its place in the name.
    record.startedAt = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(titled(QStringLiteral("x")).startsWith(QStringLiteral("unknown-date-x-")));
}

TEST(MeetingExportTest, ProseEdgeCases)
{
    MeetingRecord record = bare(
        {meetingSegment(youID, 0, 1, QStringLiteral("same")),
         meetingSegment(danaID, std::numeric_limits<double>::quiet_NaN(), 1, QStringLiteral("late"))});
    // Raw text equal to the cleaned text adds nothing, so no original transcript is printed.
    record.segments[0].rawText = QStringLiteral("same");
    record.startedAt = std::numeric_limits<double>::infinity();
    record.notes = MeetingNotes{};
    record.notes->title = QStringLiteral(" (draft) ");
    // The owner, the speaker and the due text are all white space and count as absent: the owner
    // reads "Unassigned" and the due line is left out.
    record.notes->actionItems = {MeetingActionItem{missingID,
                                                   QStringLiteral("task"),
                                                   QStringLiteral("  "),
                                                   QStringLiteral("   "),
                                                   QStringLiteral(" \n "),
                                                   {},
                                                   MeetingGrounding::unchecked}};
    const QString markdown = MeetingNoteExport::prose(record, true);
    // The title is trimmed, and its brackets are escaped so that Markdown shows them literally.
    EXPECT_TRUE(markdown.startsWith(QStringLiteral("# \\(draft\\)\n\n"))) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains(QStringLiteral("Started: Unavailable")));
    // Two spaces before the line end are a hard line break in Markdown; without them the next
    // field would run on in the same line.
    EXPECT_TRUE(markdown.contains(QStringLiteral("Owner: Unassigned  \n")));
    EXPECT_FALSE(markdown.contains(QStringLiteral("Due (as stated)")));
    EXPECT_TRUE(markdown.contains(QStringLiteral("Evidence:\nNo source segments supplied\\.")));
    EXPECT_FALSE(markdown.contains(QStringLiteral("Original transcript")));
    // A value that is not a number compares false with every other, so a plain "less than" could
    // not place this segment reliably.
    EXPECT_TRUE(markdown.endsWith(QStringLiteral("late\n"))) << "a start that is not a number sorts last";
    // Four hours, five minutes and 6,007 milliseconds, which carry over into 6 seconds and 7
    // milliseconds. The separator is an argument because SRT puts a comma where prose has a point.
    EXPECT_EQ(MeetingNoteExport::clock(4 * 3'600'000 + 5 * 60'000 + 6'007, QStringLiteral(".")),
              QStringLiteral("04:05:06.007"));
}
