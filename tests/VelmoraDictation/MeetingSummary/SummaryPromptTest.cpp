/*
 * Pins down the exact text and byte arithmetic of the summary prompts: fixed wording, language
 * codes, escaping, headers, transcript lines, their division into chunks, and the finished
 * extraction and merge prompts. The helpers build numbered segments, give them the aliases s1, s2
 * and so on, and size a budget by the bytes left for transcript lines. Chunking tests pass these
 * to the chunker and measure the returned lines in UTF-8 bytes, or read the error kind. The limits
 * they expect rest on the sizes checked in FixedTextSizes, so a change of wording moves those
 * boundaries too.
 */
#include "MeetingSummary/MeetingSummaryChunker.h"
#include "MeetingSummary/MeetingSummaryError.h"
#include "MeetingSummary/MeetingSummaryPrompt.h"

#include <gtest/gtest.h>

using namespace vrell;

namespace {

// QMap keeps its keys sorted, so "others" comes before "you" in a header although it is written
// second here.
const QMap<QString, QString> youAndOthers{{QStringLiteral("you"), QStringLiteral("You")},
                                          {QStringLiteral("others"), QStringLiteral("Others")}};

MeetingSegment segment(int number, const QString &speaker, double start, double end, const QString &text)
{
    MeetingSegment segment;
    // The number is padded with zeros to the last twelve digits, so 7 ends the id in 000000000007.
    // Distinct numbers give distinct ids, which aliasesOf needs because a repeated key would
    // replace the earlier alias.
    segment.id = QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(number, 12, 10, QLatin1Char('0')));
    segment.speakerID = speaker;
    segment.start = start;
    segment.end = end;
    segment.text = text;
    return segment;
}

QHash<QUuid, QString> aliasesOf(const QList<MeetingSegment> &segments)
{
    QHash<QUuid, QString> aliases;
    // Aliases count positions in the list from one, whatever number a segment was built with. A
    // segment that yields no line still uses up its alias.
    for (qsizetype index = 0; index < segments.size(); ++index)
        aliases.insert(segments.at(index).id, QStringLiteral("s%1").arg(index + 1));
    return aliases;
}

qsizetype bytes(const QString &text)
{
    // Budgets are counted in UTF-8 bytes, not in QString units: an accented e is one unit but two
    // bytes, an emoji two units but four bytes.
    return text.toUtf8().size();
}

// Instructions, empty roster header and the extraction frame.
constexpr int fixedOverhead = 1208 + 91 + 83 + 14;

MeetingSummaryBudget budgetWithRoom(int room)
{
    MeetingSummaryBudget budget;
    // The fixed parts add up to 1396 bytes, so a room of 300 means a request limit of 1696. The 91
    // in that sum belongs to a header without names or language; a test with another header has to
    // correct for the difference itself.
    budget.maximumRequestBytes = fixedOverhead + room;
    return budget;
}

MeetingSummaryError::Kind chunkingError(const QList<MeetingSegment> &segments, const MeetingSummaryBudget &budget,
                                        const QMap<QString, QString> &roster = {})
{
    try {
        // The chunks are dropped because only the exception matters. Any other exception type
        // passes through and fails the calling test.
        MeetingSummaryChunker::chunks(segments, roster, aliasesOf(segments), std::nullopt, budget);
    } catch (const MeetingSummaryError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "chunking succeeded";
    // Reached only when nothing was thrown. The failure is already recorded by then, and no caller
    // expects this kind, so the caller's comparison fails as well.
    return MeetingSummaryError::Kind::failed;
}

} // namespace

TEST(SummaryPromptTest, FixedTextSizes)
{
    // These sizes are the terms of fixedOverhead. When the wording changes, the constant has to
    // change with it, or budgetWithRoom no longer leaves the room it is asked for.
    EXPECT_EQ(bytes(MeetingSummaryPrompt::instructions()), 1208);
    EXPECT_EQ(MeetingSummaryPrompt::instructions().count(u'\n'), 12);
    EXPECT_FALSE(MeetingSummaryPrompt::instructions().endsWith(u'\n'));
    EXPECT_EQ(qstrlen(MeetingSummaryPrompt::extractionOpening), 83u);
    EXPECT_EQ(qstrlen(MeetingSummaryPrompt::extractionClosing), 14u);
    EXPECT_EQ(qstrlen(MeetingSummaryPrompt::mergeOpening), 86u);
    EXPECT_EQ(qstrlen(MeetingSummaryPrompt::mergeClosing), 17u);
    EXPECT_EQ(bytes(MeetingSummaryPrompt::header({}, std::nullopt)), 91);
}

TEST(SummaryPromptTest, LanguageCodes)
{
    using MeetingSummaryPrompt::languageCode;
    // Surrounding white space is trimmed, but letter case is kept as given.
    EXPECT_EQ(languageCode(QStringLiteral("  pt-BR  \n")), QStringLiteral("pt-BR"));
    EXPECT_EQ(languageCode(QStringLiteral("EN")), QStringLiteral("EN"));
    EXPECT_EQ(languageCode(QStringLiteral("english")), QStringLiteral("english"));
    EXPECT_EQ(languageCode(QStringLiteral("zh-Hant-TW")), QStringLiteral("zh-Hant-TW"));
    // Missing, empty and blank input all count as no choice and give nullopt instead of an error;
    // header then asks for the transcript language.
    EXPECT_EQ(languageCode(QString()), std::nullopt);
    EXPECT_EQ(languageCode(QStringLiteral("   ")), std::nullopt);
    EXPECT_EQ(languageCode(std::nullopt), std::nullopt);

    // Each entry breaks the form in its own way: an underscore, a single letter, a trailing
    // hyphen, an inner space, a leading digit, nine letters in a row, a one-letter subtag, a
    // letter outside ASCII, and an overlong subtag.
    const QStringList malformed{
        QStringLiteral("en_US"), QStringLiteral("e"),       QStringLiteral("en-"),
        QStringLiteral("en US"), QStringLiteral("1a"),      QStringLiteral("abcdefghi"),
        QStringLiteral("en-x"),  QStringLiteral("\u00e9n"), QStringLiteral("ab-") + QString(33, u'a')};
    for (const QString &code : malformed) {
        try {
            languageCode(code);
            // Recorded without leaving the loop, so one run names every code that was wrongly
            // accepted.
            ADD_FAILURE() << code.toStdString();
        } catch (const MeetingSummaryError &error) {
            EXPECT_EQ(error,
                      MeetingSummaryError::unavailable(
                          QStringLiteral("Choose a supported summary language, or use the transcript language.")));
        }
    }
    // 35 bytes in well-formed subtags still pass; 36 do not.
    const QString longest = QStringLiteral("abcdefgh-abcdefgh-abcdefgh-abcdefgh");
    // Four subtags of eight letters and three hyphens make 4 * 8 + 3 = 35.
    ASSERT_EQ(longest.size(), 35);
    EXPECT_EQ(languageCode(longest), longest);
    EXPECT_THROW(languageCode(longest + QStringLiteral("-")), MeetingSummaryError);
}

TEST(SummaryPromptTest, EscapeTable)
{
    using MeetingSummaryPrompt::escape;
    EXPECT_EQ(escape(QStringLiteral("a<b>&\"c'\r\n")), QStringLiteral("a&lt;b&gt;&amp;&quot;c&apos;&#13;&#10;"));
    // Text that already looks escaped is escaped once more, so the original can be told apart from
    // a real ampersand.
    EXPECT_EQ(escape(QStringLiteral("&amp;")), QStringLiteral("&amp;amp;"));
    EXPECT_EQ(escape(QStringLiteral("\t\v\f")), QStringLiteral("&#9;&#11;&#12;"));
    // Line separators beyond ASCII become decimal references too (0x85 is 133, 0x2028 is 8232). No
    // text can therefore break out of its own line in the roster or transcript.
    EXPECT_EQ(escape(QString(QChar(0x85)) + QChar(0x2028) + QChar(0x2029)), QStringLiteral("&#133;&#8232;&#8233;"));
    EXPECT_EQ(escape(QStringLiteral("caf\u00e9 \U0001F600 / [x]")), QStringLiteral("caf\u00e9 \U0001F600 / [x]"));
}

TEST(SummaryPromptTest, Headers)
{
    using MeetingSummaryPrompt::header;
    EXPECT_EQ(header(youAndOthers, std::nullopt),
              QStringLiteral("Use the transcript language; preserve it when combining partial notes.\n<ROSTER>\n"
                             "others: Others\nyou: You\n</ROSTER>\n"));
    // An empty roster still leaves its blank line between the tags; the 91 bytes of the default
    // header include that newline.
    EXPECT_EQ(header({}, QStringLiteral("de")),
              QStringLiteral("Required output language: de.\n<ROSTER>\n\n</ROSTER>\n"));
    // Code-point order, case-sensitive, on escaped identifiers and names.
    const QMap<QString, QString> roster{{QStringLiteral("b"), QStringLiteral("<B>")},
                                        {QStringLiteral("B"), QStringLiteral("x\ny")},
                                        {QStringLiteral("\u00e9"), QStringLiteral("E")}};
    // Cuts off the language sentence, so that only the roster block is compared. "B" (66) sorts
    // before "b" (98), and the accented letter (233) comes last.
    EXPECT_EQ(header(roster, std::nullopt).section(u'\n', 1),
              QStringLiteral("<ROSTER>\nB: x&#10;y\nb: &lt;B&gt;\n\u00e9: E\n</ROSTER>\n"));
}

TEST(SummaryPromptTest, TimesInLines)
{
    // Whole seconds keep a ".0", and other values use the shortest digits that identify the
    // double. The switch to exponents lies just below 0.0001 on the small side, and 1e16 already
    // has one on the large side.
    const std::vector<std::pair<double, QString>> cases{
        {0.0, "0.0"},         {1.0, "1.0"},          {12.5, "12.5"},
        {3600.25, "3600.25"}, {0.1, "0.1"},          {0.0001, "0.0001"},
        {0.00001, "1e-05"},   {0.000015, "1.5e-05"}, {1.0 / 3, "0.3333333333333333"},
        {1e16, "1e+16"}};
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(MeetingSummaryChunker::secondsText(seconds), text) << seconds;
}

TEST(SummaryPromptTest, LinesNameTheSpeakerByRosterOrIdentifier)
{
    const QList<MeetingSegment> segments{segment(1, QStringLiteral("you"), 1.0, 2.5, QStringLiteral("Hi"))};
    const auto named = MeetingSummaryChunker::chunks(segments, youAndOthers, aliasesOf(segments), std::nullopt, {});
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(named[0].lines, QStringList{QStringLiteral("[s1 1.0-2.5] You: Hi")});
    EXPECT_EQ(named[0].evidenceIDs, QSet<QString>{QStringLiteral("s1")});

    // Without a roster entry the speaker's identifier takes the place of the name, and it is
    // escaped like a name, as the "<b>" case below shows.
    const auto unnamed = MeetingSummaryChunker::chunks(segments, {}, aliasesOf(segments), std::nullopt, {});
    EXPECT_EQ(unnamed[0].lines, QStringList{QStringLiteral("[s1 1.0-2.5] you: Hi")});

    const QList<MeetingSegment> marked{segment(1, QStringLiteral("<b>"), 0, 1, QStringLiteral("a\nb"))};
    const auto escaped = MeetingSummaryChunker::chunks(marked, {}, aliasesOf(marked), std::nullopt, {});
    EXPECT_EQ(escaped[0].lines, QStringList{QStringLiteral("[s1 0.0-1.0] &lt;b&gt;: a&#10;b")});
}

TEST(SummaryPromptTest, EmptyTextsEmitNothing)
{
    const QList<MeetingSegment> segments{segment(1, QStringLiteral("you"), 0, 1, QString()),
                                         segment(2, QStringLiteral("you"), 1, 2, QStringLiteral("x"))};
    const auto chunks = MeetingSummaryChunker::chunks(segments, {}, aliasesOf(segments), std::nullopt, {});
    ASSERT_EQ(chunks.size(), 1);
    // The remaining line keeps the alias s2: leaving out the empty segment does not renumber the
    // others.
    EXPECT_EQ(chunks[0].evidenceIDs, QSet<QString>{QStringLiteral("s2")});
    // When no segment has text the result is an empty list, not one empty chunk and not an error.
    EXPECT_TRUE(MeetingSummaryChunker::chunks({segments[0]}, {}, aliasesOf(segments), std::nullopt, {}).isEmpty());
}

TEST(SummaryPromptTest, LongSegmentSplitsBetweenCharactersAndEntities)
{
    // The text room is 300 - 19 - 1 = 280 bytes; the text mixes one-byte
    // letters, five-byte entities and a four-byte emoji so that splits land
    // next to each kind.
    QString text;
    // One round escapes to 312 bytes: 18 ampersands of five, 9 emoji of four and 93 pairs of
    // letters. Four rounds make 1248 bytes, which at 280 a line need at least five lines.
    for (int index = 0; index < 120; ++index)
        text += index % 7 == 0 ? QStringLiteral("&")
            : index % 11 == 0  ? QStringLiteral("\U0001F600")
                               : QStringLiteral("ab");
    const QList<MeetingSegment> segments{segment(1, QStringLiteral("you"), 0, 60, text.repeated(4))};
    const auto chunks = MeetingSummaryChunker::chunks(segments, {}, aliasesOf(segments), std::nullopt,
                                                      budgetWithRoom(300));

    const QString prefix = QStringLiteral("[s1 0.0-60.0] you: ");
    QString joined;
    int lines = 0;
    for (const MeetingSummaryChunk &chunk : chunks) {
        EXPECT_EQ(chunk.evidenceIDs, QSet<QString>{QStringLiteral("s1")});
        EXPECT_LE(bytes(chunk.lines.join(u'\n')), 300);
        for (const QString &line : chunk.lines) {
            ASSERT_TRUE(line.startsWith(prefix));
            // One byte of the room is kept for the newline, so a single line may take 299 bytes at
            // most.
            EXPECT_LE(bytes(line), 300 - 1);
            const QString piece = line.mid(prefix.size());
            // A piece that opens with "amp;" would mean that the cut fell inside an entity, and
            // one that opens with a low surrogate that it fell inside an emoji.
            EXPECT_FALSE(piece.startsWith(QStringLiteral("amp;")));
            EXPECT_FALSE(piece.front().isLowSurrogate());
            joined += piece;
            ++lines;
        }
    }
    EXPECT_GT(lines, 3);
    // Joining the pieces must give back the whole escaped text, so nothing is lost, repeated or
    // marked at a cut.
    EXPECT_EQ(joined, MeetingSummaryPrompt::escape(text.repeated(4)));
}

TEST(SummaryPromptTest, ChunksKeepOrderAndFillTheRoom)
{
    QList<MeetingSegment> segments;
    for (int number = 1; number <= 40; ++number)
        segments.append(segment(number, number % 2 ? QStringLiteral("you") : QStringLiteral("others"), number,
                                number + 0.5, QStringLiteral("Line number %1 of the meeting.").arg(number)));
    const auto chunks = MeetingSummaryChunker::chunks(segments, youAndOthers, aliasesOf(segments), QStringLiteral("en"),
                                                      budgetWithRoom(600));
    ASSERT_GT(chunks.size(), 1);
    QStringList all;
    // This header is 73 bytes long, shorter than the 91 that budgetWithRoom assumes. The growth is
    // therefore -18 and the real room 618 bytes.
    const qsizetype headerGrowth = bytes(MeetingSummaryPrompt::header(youAndOthers, QStringLiteral("en"))) - 91;
    for (qsizetype index = 0; index < chunks.size(); ++index) {
        const qsizetype size = bytes(chunks[index].lines.join(u'\n'));
        EXPECT_LE(size, 600 - headerGrowth);
        if (index + 1 < chunks.size()) {
            // The next chunk's first line, with its newline, must not have fitted here; otherwise
            // the chunk was closed too early.
            EXPECT_GT(size + 1 + bytes(chunks[index + 1].lines.first()), 600 - headerGrowth);
        }
        all += chunks[index].lines;
    }
    // Forty lines for forty segments show that none of these short texts was split.
    ASSERT_EQ(all.size(), 40);
    for (int number = 1; number <= 40; ++number)
        EXPECT_TRUE(all[number - 1].startsWith(QStringLiteral("[s%1 ").arg(number)));
}

TEST(SummaryPromptTest, ChunkCountLimit)
{
    // Each 150-byte line needs a chunk of its own in a room of 300 bytes.
    QList<MeetingSegment> segments;
    // The prefix "[s1 0.0-1.0] you: " takes 18 bytes, which with 132 letters makes 150. Two such
    // lines and the newline between them come to 301, one byte over the room.
    for (int number = 1; number <= 4; ++number)
        segments.append(segment(number, QStringLiteral("you"), 0, 1, QString(132, u'a')));
    MeetingSummaryBudget budget = budgetWithRoom(300);
    budget.maximumChunks = 4;
    EXPECT_EQ(MeetingSummaryChunker::chunks(segments, {}, aliasesOf(segments), std::nullopt, budget).size(), 4);
    budget.maximumChunks = 3;
    EXPECT_EQ(chunkingError(segments, budget), MeetingSummaryError::Kind::inputTooLarge);
}

TEST(SummaryPromptTest, RefusedInputs)
{
    using Kind = MeetingSummaryError::Kind;
    const QList<MeetingSegment> one{segment(1, QStringLiteral("you"), 0, 1, QStringLiteral("Hi"))};

    // The smallest accepted room is 256 bytes, however short the transcript is.
    EXPECT_EQ(chunkingError(one, budgetWithRoom(255)), Kind::inputTooLarge);
    EXPECT_NO_THROW(MeetingSummaryChunker::chunks(one, {}, aliasesOf(one), std::nullopt, budgetWithRoom(256)));

    MeetingSummaryBudget noChunks;
    noChunks.maximumChunks = 0;
    EXPECT_EQ(chunkingError(one, noChunks), Kind::inputTooLarge);

    // A segment without an alias could not be cited as evidence, so the call is refused instead of
    // emitting a line without one.
    EXPECT_THROW(MeetingSummaryChunker::chunks(one, {}, {}, std::nullopt, {}), MeetingSummaryError);
    try {
        MeetingSummaryChunker::chunks(one, {}, {}, std::nullopt, {});
    } catch (const MeetingSummaryError &error) {
        EXPECT_EQ(error.kind(), Kind::invalidEvidence);
    }

    // A prefix of room - 32 bytes fails the whole call; one byte less passes.
    const QString base = QStringLiteral("[s1 0.0-1.0] : ");
    const QList<MeetingSegment> longName{segment(1, QStringLiteral("long"), 0, 1, QStringLiteral("Hi")),
                                         segment(2, QStringLiteral("you"), 0, 1, QStringLiteral("Hi"))};
    // The base is 15 bytes, so the name gets 253 and the prefix 268. That leaves 300 - 268 - 1 =
    // 31 bytes for text; after the chop below there are 32, which is enough.
    QMap<QString, QString> roster{{QStringLiteral("long"), QString(300 - 32 - base.size(), u'n')}};
    // The long name also lengthens the header, so the budget grows by the same amount and the room
    // stays at 300. It is worked out again after the chop because the header shrinks too.
    const MeetingSummaryBudget tight = budgetWithRoom(300 + bytes(MeetingSummaryPrompt::header(roster, std::nullopt))
                                                      - 91);
    EXPECT_EQ(chunkingError(longName, tight, roster), Kind::inputTooLarge);
    roster[QStringLiteral("long")].chop(1);
    const MeetingSummaryBudget fits = budgetWithRoom(300 + bytes(MeetingSummaryPrompt::header(roster, std::nullopt))
                                                     - 91);
    EXPECT_NO_THROW(MeetingSummaryChunker::chunks(longName, roster, aliasesOf(longName), std::nullopt, fits));

    // A single character whose escaped form exceeds the text room: a long
    // grapheme cluster of combining marks.
    const QString cluster = QStringLiteral("a") + QString(200, QChar(0x0301));
    const QList<MeetingSegment> combining{segment(1, QStringLiteral("you"), 0, 1, cluster)};
    EXPECT_EQ(chunkingError(combining, budgetWithRoom(300)), Kind::inputTooLarge);
}

TEST(SummaryPromptTest, RoomOfTheCoordinatorBudget)
{
    const qsizetype overhead = bytes(MeetingSummaryPrompt::instructions())
        + bytes(MeetingSummaryPrompt::header({}, std::nullopt)) + 83 + 14;
    // 6000 - 1396 = 4604. The default budget used below has to leave this same room.
    EXPECT_EQ(6000 - overhead, 4604);
    // A line that fills the room exactly still fits one chunk.
    const QString prefix = QStringLiteral("[s1 0.0-1.0] you: ");
    // One byte goes to the newline and 18 to the prefix, which leaves 4585 letters.
    const QList<MeetingSegment> full{segment(1, QStringLiteral("you"), 0, 1, QString(4604 - 1 - prefix.size(), u'x'))};
    const auto chunks = MeetingSummaryChunker::chunks(full, {}, aliasesOf(full), std::nullopt, {});
    ASSERT_EQ(chunks.size(), 1);
    ASSERT_EQ(chunks[0].lines.size(), 1);
    EXPECT_EQ(bytes(chunks[0].lines[0]), 4603);
}

TEST(SummaryPromptTest, ExtractionAndMergePrompts)
{
    const QString header = MeetingSummaryPrompt::header({}, std::nullopt);
    EXPECT_EQ(MeetingSummaryPrompt::extraction({QStringLiteral("a"), QStringLiteral("b")}, header),
              header
                  + QStringLiteral("Extract this consecutive portion. IDs stay stable across split lines.\n"
                                   "<TRANSCRIPT>\na\nb\n</TRANSCRIPT>"));

    MeetingSummaryDraft first;
    first.title = QStringLiteral("A/B <test> & \"q\"");
    first.language = QStringLiteral("en");
    // The field set to nullopt gets no key at all in the JSON below, whereas empty strings and
    // lists are written out.
    first.actionItems = {{QStringLiteral("Do"), std::nullopt, QStringLiteral("Friday"), {QStringLiteral("s1")}}};
    MeetingSummaryDraft second;
    second.overview = QStringLiteral("\u00e9");
    const QString prompt = MeetingSummaryPrompt::merge({first, second}, header);
    // The notes are compact JSON with sorted keys. Angle brackets and ampersands become entities
    // so that a title cannot close the surrounding tag, while quotes get JSON's backslash instead
    // of an entity.
    EXPECT_EQ(
        prompt.toStdString(),
        (header
         + QStringLiteral("Combine these consecutive portions in order; reconcile later changes.\n<PARTIAL_NOTES>\n"
                          R"([{"actionItems":[{"due":"Friday","sourceSegmentIDs":["s1"],"task":"Do"}],"decisions":[],)"
                          R"("language":"en","openQuestions":[],"overview":"","overviewSegmentIDs":[],"reversed":[],)"
                          R"("title":"A/B &lt;test&gt; &amp; \"q\"","titleSegmentIDs":[]},)"
                          R"({"actionItems":[],"decisions":[],"language":"","openQuestions":[],"overview":")"
                          "\u00e9"
                          R"(",)"
                          R"("overviewSegmentIDs":[],"reversed":[],"title":"","titleSegmentIDs":[]}])"
                          "\n</PARTIAL_NOTES>"))
            .toStdString());
}
