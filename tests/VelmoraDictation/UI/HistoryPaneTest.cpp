/*
 * Tests of the history page and its rows, mostly on the fixture's store and settings. Entries are
 * added through the store, before or after the page is built, and the page has to keep its rows,
 * count, buttons and notices in step with it. Searching, copying, deleting, exporting and clearing
 * are driven through the page or its widgets, then checked in the store, on the clipboard or on
 * disk. Rows are listed newest first, so the entry added last is row 0.
 */
#include "SettingsFixture.h"
#include "Support/HistoryEntry.h"
#include "UI/Settings/HistoryRow.h"
#include "UI/Settings/HistorySettings.h"
#include "WaitForEvent.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <limits>

namespace vrell::testing {
namespace {

class HistoryPaneTest : public SettingsFixture {
protected:
    // Dates each entry by the number already stored: the first gets start, the second start plus
    // one second, so entries added in turn have a clear order. The limit of 1000 is far above what
    // these tests store, so nothing is trimmed.
    void add(const QString &text, const std::optional<QString> &raw = std::nullopt, double duration = 1)
    {
        history.append(HistoryEntry::make(text, raw, duration, start.addSecs(history.entries().size())), 1000);
    }

    static QPushButton *named(const QWidget &page, const char *name)
    {
        return page.findChild<QPushButton *>(QString::fromLatin1(name));
    }

    static QString count(const QWidget &page)
    {
        return page.findChild<QLabel *>(QStringLiteral("historyCount"))->text();
    }

    // Finds an action by its exact title and returns null when the row does not offer it. The
    // copying test relies on that null to show that a row without a raw transcript has no "Copy
    // original".
    static QAction *menuItem(const HistoryRow &row, const QString &title)
    {
        for (QAction *action : row.actionsButton()->menu()->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    // Taken once for each test, as googletest builds a new fixture object every time. Entry times
    // are offsets from it and do not depend on how fast the test runs.
    const QDateTime start = QDateTime::currentDateTimeUtc();
};

TEST_F(HistoryPaneTest, EmptyStatesButtonsAndCountsFollowTheStoreAndTheQuery)
{
    HistorySettings page(history, settings);
    page.show();
    EXPECT_FALSE(named(page, "exportHistory")->isEnabled());
    EXPECT_FALSE(named(page, "clearHistory")->isEnabled());
    EXPECT_TRUE(shows(page, QStringLiteral("No dictations yet")));
    EXPECT_TRUE(shows(page, QStringLiteral("Once history is enabled, your completed dictations appear here.")));
    EXPECT_EQ(count(page), QStringLiteral("0 saved dictations"));

    // Added while the page is already open, so the count, the buttons and the rows must follow the
    // store without the page being built again.
    add(QStringLiteral("only one"));
    EXPECT_EQ(count(page), QStringLiteral("1 saved dictations"));
    EXPECT_TRUE(named(page, "exportHistory")->isEnabled());
    EXPECT_TRUE(named(page, "clearHistory")->isEnabled());
    EXPECT_EQ(page.rows().size(), 1);

    // An empty result of a search reads differently from an empty store: one entry is stored and
    // none match, which gives "0 of 1" and the advice to try another word.
    page.setQuery(QStringLiteral("nothing"));
    EXPECT_TRUE(shows(page, QStringLiteral("No matching dictations")));
    EXPECT_TRUE(shows(page, QStringLiteral("Try a different word. Search includes the original transcript.")));
    EXPECT_EQ(count(page), QStringLiteral("0 of 1 dictations"));

    struct Case {
        qsizetype shown;
        qsizetype stored;
        bool searching;
        QString text;
    };
    const Case cases[] = {
        {0, 0, false, QStringLiteral("0 saved dictations")},
        {120, 120, false, QStringLiteral("120 saved dictations")},
        {3, 120, true, QStringLiteral("3 of 120 dictations")},
    };
    // The wording is computed from plain numbers, so the case with 120 entries needs no stored
    // history. The total is only named while searching.
    for (const Case &test : cases)
        EXPECT_EQ(HistorySettings::countText(test.shown, test.stored, test.searching), test.text);
}

TEST_F(HistoryPaneTest, TheSearchReadsTheRawTranscriptAndBlanks)
{
    add(QStringLiteral("Delivered words"), QStringLiteral("raw zebra words"));
    add(QStringLiteral("nospace"));
    HistorySettings page(history, settings);
    page.show();
    // Only the raw transcript contains "zebra", and in lower case, so one match proves both that
    // raw text is searched and that case is ignored.
    page.setQuery(QStringLiteral("ZEBRA"));
    ASSERT_EQ(page.rows().size(), 1);
    EXPECT_EQ(page.rows().first()->entry().text, QStringLiteral("Delivered words"));
    // A match in the raw transcript does not open it; the row still hides the original until it is
    // asked for.
    EXPECT_FALSE(page.rows().first()->findChild<QWidget *>(QStringLiteral("originalTranscript"))->isVisibleTo(&page));
    // A single space is a real query and must not be trimmed away. "Delivered words" contains one
    // and "nospace" does not, hence 1 of 2; a trimmed query would be empty and would not narrow
    // the list.
    page.setQuery(QStringLiteral(" "));
    ASSERT_EQ(page.rows().size(), 1);
    EXPECT_EQ(count(page), QStringLiteral("1 of 2 dictations"));
}

TEST_F(HistoryPaneTest, DurationsRoundHalvesAwayFromZeroAndHideWhatIsNotANumber)
{
    struct Case {
        double seconds;
        std::optional<QString> text;
    };
    // 2.5 tells the rounding rules apart: halves away from zero give 3, while rounding to even
    // would give 2. Values that are not finite give no text. Huge finite ones are held at
    // 9007199254740992, which is 2 to the power 53, with the sign kept.
    const Case cases[] = {
        {0.4, QStringLiteral("· 0 sec")},
        {0.5, QStringLiteral("· 1 sec")},
        {2.5, QStringLiteral("· 3 sec")},
        {12, QStringLiteral("· 12 sec")},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {1e300, QStringLiteral("· 9007199254740992 sec")},
        {-1e300, QStringLiteral("· -9007199254740992 sec")},
    };
    for (const Case &test : cases)
        EXPECT_EQ(HistoryRow::durationText(test.seconds), test.text) << test.seconds;

    HistoryEntry damaged = HistoryEntry::make(QStringLiteral("x"), std::nullopt, 0, start);
    // Set after make, so the row is sure to receive a NaN whatever make does with its duration
    // argument. Without a duration text the row must have no label at all, not an empty one.
    damaged.duration = std::numeric_limits<double>::quiet_NaN();
    HistoryRow row(damaged, [] {});
    EXPECT_EQ(row.findChild<QLabel *>(QStringLiteral("historyDuration")), nullptr);
}

TEST_F(HistoryPaneTest, CopyingMarksTheButtonButTheMenuDoesNot)
{
    add(QStringLiteral("delivered"), QStringLiteral("original"));
    add(QStringLiteral("plain"));
    HistorySettings page(history, settings);
    page.show();
    ASSERT_EQ(page.rows().size(), 2);
    // Newest first: "plain" was added second and is row 0, so the entry with a raw transcript is
    // row 1.
    HistoryRow *withRaw = page.rows()[1];
    HistoryRow *plain = page.rows()[0];
    EXPECT_EQ(menuItem(*plain, QStringLiteral("Copy original")), nullptr);
    EXPECT_EQ(plain->findChild<QPushButton *>(QStringLiteral("toggleOriginal")), nullptr);

    auto *copy = withRaw->findChild<QToolButton *>(QStringLiteral("copyDictation"));
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copy dictation"));
    // Copying from the menu fills the clipboard but must leave the row's copied mark unset. Only
    // the button's own click sets it, which is why the menu is tried first.
    menuItem(*withRaw, QStringLiteral("Copy original"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("original"));
    EXPECT_FALSE(withRaw->copied());
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("delivered"));
    EXPECT_TRUE(withRaw->copied());
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copied"));
    // Only the tooltip changes after a copy. The accessible name stays the same, so assistive
    // tools keep finding the button under one name.
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Copy dictation"));
    // Copying from the other row's menu replaces the clipboard text but leaves this row's "Copied"
    // tooltip in place.
    menuItem(*plain, QStringLiteral("Copy text"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("plain"));
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copied"));
}

TEST_F(HistoryPaneTest, DeletingOneKeepsTheOtherCardsStates)
{
    add(QStringLiteral("older"), QStringLiteral("older raw"));
    add(QStringLiteral("newer"));
    HistorySettings page(history, settings);
    page.show();
    // This pointer is kept across the deletion below. The row object itself must survive, because
    // its expanded and raw states are read from it afterwards.
    HistoryRow *older = page.rows()[1];
    older->findChild<QPushButton *>(QStringLiteral("toggleOriginal"))->click();
    older->findChild<QPushButton *>(QStringLiteral("expandText"))->click();
    EXPECT_NE(button(page, QStringLiteral("Hide original")), nullptr);
    EXPECT_TRUE(shows(page, QStringLiteral("older raw")));

    menuItem(*page.rows()[0], QStringLiteral("Delete dictation"))->trigger();
    // The store is polled for up to 10 seconds, so the test does not depend on the entry being
    // gone as soon as trigger returns.
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return history.entries().size() == 1; }, 10000));
    ASSERT_EQ(page.rows().size(), 1);
    // Comparing pointers shows that the remaining card was kept and not built again. A new row for
    // the same entry could show the same text and yet lose what the user had opened.
    EXPECT_EQ(page.rows().first(), older);
    EXPECT_TRUE(older->expanded());
    EXPECT_TRUE(older->showsRaw());
    EXPECT_EQ(older->findChild<QPushButton *>(QStringLiteral("expandText"))->text(), QStringLiteral("Collapse"));
}

TEST_F(HistoryPaneTest, PausedHistoryStillListsWhatIsStored)
{
    add(QStringLiteral("kept"));
    // Paused before the page opens and resumed while it is open, so both the first state of the
    // notice and its later removal are covered. Pausing affects neither the listed rows nor the
    // export button.
    settings.setHistoryEnabled(false);
    HistorySettings page(history, settings);
    page.show();
    EXPECT_TRUE(shows(page, QStringLiteral("History is paused. New dictations won't be saved.")));
    EXPECT_EQ(page.rows().size(), 1);
    EXPECT_TRUE(named(page, "exportHistory")->isEnabled());
    settings.setHistoryEnabled(true);
    EXPECT_FALSE(shows(page, QStringLiteral("History is paused. New dictations won't be saved.")));
}

TEST_F(HistoryPaneTest, ExportReplacesTheFileAtomicallyAndReportsAFailure)
{
    add(QStringLiteral("first words"), QStringLiteral("first raw"));
    add(QStringLiteral("second words"));
    HistorySettings page(history, settings);
    page.show();
    const QString target = directory.filePath(QStringLiteral("Velmora Vrell History.txt"));
    {
        // The inner block closes the file before the export starts, so the old text is on disk by
        // then. Being longer than the export, it would leave a tail behind if the file were
        // overwritten without being cut.
        QFile existing(target);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("an older export that is much longer than the new one will be, to catch a partial overwrite");
    }
    page.exportTo(target);
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), history.exportText());
    EXPECT_EQ(page.exportError(), std::nullopt);
    EXPECT_EQ(page.exportAlert(), nullptr);
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot would
    // also be noticed.
    const QStringList left = QDir(directory.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : left)
        EXPECT_FALSE(name.contains(QStringLiteral(".tmp"))) << name.toStdString();

    // The parent folders do not exist, so the write has to fail. The page must then hold an error
    // and show an alert with that same text.
    page.exportTo(directory.filePath(QStringLiteral("missing/folder/export.txt")));
    ASSERT_TRUE(page.exportError());
    ASSERT_NE(page.exportAlert(), nullptr);
    EXPECT_EQ(page.exportAlert()->windowTitle(), QStringLiteral("Couldn't export history"));
    EXPECT_EQ(page.exportAlert()->text(), *page.exportError());
    // Dismissing the alert also clears the stored error, so no old failure is left on the page.
    page.exportAlert()->button(QMessageBox::Ok)->click();
    EXPECT_EQ(page.exportError(), std::nullopt);
}

TEST_F(HistoryPaneTest, ClearAllWorksWhenOnlyABackupRemains)
{
    const QString file = directory.filePath(QStringLiteral("damaged/history.json"));
    ASSERT_TRUE(QDir(directory.path()).mkpath(QStringLiteral("damaged")));
    {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("{ not a history");
    }
    // The file is not valid JSON, so the store opens with no entries but still reports stored
    // history. That pair of states is the point of the test: the clear button must follow what is
    // stored, not the number of rows.
    HistoryStore backedUp(file);
    ASSERT_TRUE(backedUp.entries().isEmpty());
    ASSERT_TRUE(backedUp.hasStoredHistory());
    HistorySettings page(backedUp, settings);
    page.show();
    auto *clear = named(page, "clearHistory");
    ASSERT_TRUE(clear->isEnabled());
    EXPECT_TRUE(shows(page, QStringLiteral("No dictations yet")));
    // The store's own words about the kept backup, and none of the page's.
    ASSERT_TRUE(backedUp.persistenceError());
    EXPECT_TRUE(shows(page, *backedUp.persistenceError()));

    clear->click();
    ASSERT_NE(page.confirmation(), nullptr);
    EXPECT_EQ(page.confirmation()->windowTitle(), QStringLiteral("Clear all dictation history?"));
    EXPECT_EQ(page.confirmation()->informativeText(),
              QStringLiteral("This permanently removes the saved transcripts from this Mac."));
    // The first round cancels and must leave the stored data alone. The second opens a new
    // confirmation and goes through with it.
    page.confirmation()->cancelButton()->click();
    EXPECT_TRUE(backedUp.hasStoredHistory());

    clear->click();
    QAbstractButton *confirm = nullptr;
    // The confirming button is picked by its text, so the test does not rely on the order or role
    // of the buttons. The assertion after the loop ends the test before a null button could be
    // clicked.
    for (QAbstractButton *candidate : page.confirmation()->buttons()) {
        if (candidate->text() == QStringLiteral("Clear history"))
            confirm = candidate;
    }
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    // Clearing must take the kept backup along, so the whole folder is checked for files, hidden
    // ones included. With nothing stored, the problem notice goes away and the button is disabled.
    EXPECT_FALSE(backedUp.hasStoredHistory());
    EXPECT_FALSE(page.findChild<QWidget *>(QStringLiteral("historyProblem"))->isVisibleTo(&page));
    EXPECT_TRUE(QDir(directory.filePath(QStringLiteral("damaged"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(clear->isEnabled());
}

} // namespace
} // namespace vrell::testing
