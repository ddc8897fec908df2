/*
 * Checks the recognition card against a fake dictation controller: what it shows for each engine
 * state, which controls it enables, and how it runs the attempt to use quorinDesk for speech.
 * Tests set fields on the shared fake and call publish to make the card catch up, then read labels
 * and buttons back by text or object name. Clicks and picker signals travel the other way and are
 * verified through the stored settings or the calls the fake has recorded. Connection attempts are
 * asynchronous, so those tests run the event loop, or hold the fake's answer behind a gate, before
 * judging the result.
 */
#include "SettingsFixture.h"
#include "UI/Settings/RecognitionSettingsView.h"
#include "WaitForEvent.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace vrell::testing {
namespace {

class RecognitionCardTest : public SettingsFixture {
protected:
    // Builds a shown card with fake prompts and keeps a plain pointer to them, taken before
    // ownership moves into the card. The pointer is good while that card lives, and each new call
    // points it at the newest card's prompts.
    std::unique_ptr<RecognitionSettingsView> makeCard(bool showModelAction = true)
    {
        auto fake = std::make_unique<FakeSpeechHostPrompts>();
        prompts = fake.get();
        auto card = std::make_unique<RecognitionSettingsView>(dictation, showModelAction, std::move(fake));
        card->show();
        return card;
    }

    // Gives an empty string both when the button does not exist and when it is hidden, so the
    // table can write "" for no action offered.
    QString modelAction(const QWidget &card) const
    {
        auto *action = card.findChild<QPushButton *>(QStringLiteral("modelAction"));
        return action && action->isVisibleTo(&card) ? action->text() : QString();
    }

    FakeSpeechHostPrompts *prompts = nullptr;
};

TEST_F(RecognitionCardTest, TheModelRowFollowsTheEngineState)
{
    // The first four fields are what the controller reports; the last two are the text the row
    // must show and the label of its button, empty for none.
    struct Case {
        TranscriberState state;
        bool preparing;
        bool downloaded;
        bool speechHost;
        const char *shown;
        const char *action;
    };
    // Loading appears three times because the state alone does not decide the row. While
    // preparing, progress is shown without a button; otherwise the downloaded flag picks between
    // loading the model and downloading it. A failure likewise offers "Try again" or, when speech
    // comes from the host, a reconnect.
    const QList<Case> cases{
        {TranscriberState::downloading(0.999), false, false, false, "Downloading voice model", ""},
        {TranscriberState::loading(), true, true, false, "Preparing speech recognition…", ""},
        {TranscriberState::loading(), false, true, false, "Voice model downloaded", "Load voice model"},
        {TranscriberState::loading(), false, false, false, "Voice model download needed", "Download voice model"},
        {TranscriberState::ready(), false, true, false, "Voice model ready offline", ""},
        {TranscriberState::modelMissing(), false, false, false, "Voice model download needed", "Download voice model"},
        {TranscriberState::failed(QStringLiteral("Disk <b>full</b>")), false, true, false,
         "The voice model isn't ready yet", "Try again"},
        {TranscriberState::failed(QStringLiteral("gone")), false, true, true, "The voice model isn't ready yet",
         "Reconnect to quorinDesk"},
    };
    const auto card = makeCard();
    for (const Case &testCase : cases) {
        dictation.state = testCase.state;
        dictation.preparing = testCase.preparing;
        dictation.downloaded = testCase.downloaded;
        dictation.speechHost = testCase.speechHost;
        // All four fields are set before this one call, so the card never sees a mix of two rows.
        dictation.publish();
        SCOPED_TRACE(testCase.shown);
        // On failure the visible texts are printed, joined by bars, to show what the card said
        // instead.
        EXPECT_TRUE(shows(*card, QString::fromUtf8(testCase.shown)))
            << shownTexts(*card).join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(modelAction(*card), QString::fromUtf8(testCase.action));
    }
    // The engine's message is shown as it stands, never as markup.
    dictation.state = TranscriberState::failed(QStringLiteral("Disk <b>full</b>"));
    // The last row of the table left this true.
    dictation.speechHost = false;
    dictation.publish();
    auto *message = card->findChild<QLabel *>(QStringLiteral("failureMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Disk <b>full</b>"));
    // With QLabel's default automatic format the tags in the message would be taken as rich text
    // and vanish from view.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
}

TEST_F(RecognitionCardTest, DownloadsShowTheWholePercentAndTheExplanationsFollowTheMode)
{
    const auto card = makeCard();
    // The fraction is cut to a whole percent, not rounded: 0.999 gives 99%, where rounding would
    // announce 100% before the download is done. Zero still shows a number.
    for (const auto &[progress, text] : QList<std::pair<double, QString>>{
             {0.999, QStringLiteral("99%")}, {0.425, QStringLiteral("42%")}, {0, QStringLiteral("0%")}}) {
        dictation.state = TranscriberState::downloading(progress);
        dictation.publish();
        EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("downloadPercent"))->text(), text);
    }
    auto *bar = card->findChild<QProgressBar *>();
    ASSERT_NE(bar, nullptr);

    dictation.state = TranscriberState::modelMissing();
    dictation.downloaded = false;
    dictation.publish();
    EXPECT_TRUE(
        shows(*card, QStringLiteral("About 500 MB to download once. Your audio is never sent with the download.")));
    // The test does not publish here: the card has to follow the settings change by itself and
    // swap the 500 MB text for the 650 MB one.
    settings.setRecognitionMode(RecognitionMode::Multilingual);
    EXPECT_TRUE(
        shows(*card, QStringLiteral("About 650 MB to download once. Your audio is never sent with the download.")));
    // The state is still modelMissing, so it is the downloaded flag that turns the explanation
    // from downloading to loading.
    dictation.downloaded = true;
    dictation.publish();
    EXPECT_TRUE(
        shows(*card, QStringLiteral("Load the model to prepare speech recognition. No new download is needed.")));
}

TEST_F(RecognitionCardTest, BusyRecognitionDisablesThePickersAndButtons)
{
    // Set before the card is built, so the first display has to reflect it without a publish.
    dictation.state = TranscriberState::failed(QStringLiteral("offline"));
    dictation.speechHost = true;
    dictation.recognitionChangeable = false;
    const auto card = makeCard();
    EXPECT_FALSE(card->findChild<QComboBox *>(QStringLiteral("recognitionMode"))->isEnabled());
    EXPECT_FALSE(card->findChild<QComboBox *>(QStringLiteral("spokenLanguage"))->isEnabled());
    EXPECT_FALSE(button(*card, QStringLiteral("Use Vrell's model"))->isEnabled());
    EXPECT_FALSE(card->findChild<QPushButton *>(QStringLiteral("modelAction"))->isEnabled());
    // Goes before the lookup of the two connection buttons, and has to work even while recognition
    // is busy.
    button(*card, QStringLiteral("Shared speech (advanced)"))->click();
    for (const char *title : {"Check quorinDesk connection…", "Prepare shared model…"})
        EXPECT_FALSE(button(*card, QString::fromUtf8(title))->isEnabled()) << title;

    dictation.recognitionChangeable = true;
    // Recognition may be changed again, yet a running preparation is enough on its own to keep the
    // button disabled.
    dictation.preparing = true;
    dictation.publish();
    EXPECT_FALSE(card->findChild<QPushButton *>(QStringLiteral("modelAction"))->isEnabled());
    dictation.preparing = false;
    dictation.publish();
    QAbstractButton *action = card->findChild<QPushButton *>(QStringLiteral("modelAction"));
    ASSERT_TRUE(action->isEnabled());
    action->click();
    // One click asks the controller for exactly one preparation.
    EXPECT_EQ(dictation.modelPreparations, 1);
}

TEST_F(RecognitionCardTest, TheOnboardingCardNeverOffersTheModelButton)
{
    dictation.state = TranscriberState::modelMissing();
    const auto card = makeCard(false);
    // findChild also finds hidden widgets, so null means the button was never created, which is
    // stricter than being invisible.
    EXPECT_EQ(card->findChild<QPushButton *>(QStringLiteral("modelAction")), nullptr);
}

TEST_F(RecognitionCardTest, ThePickersChangeRecognitionThroughTheController)
{
    const auto card = makeCard();
    auto *mode = card->findChild<QComboBox *>(QStringLiteral("recognitionMode"));
    auto *language = card->findChild<QComboBox *>(QStringLiteral("spokenLanguage"));
    EXPECT_TRUE(shows(*card,
                      QStringLiteral("Fast recognition automatically recognizes 25 European languages, including "
                                     "English. It does not support Tagalog, Korean or Japanese. Choose "
                                     "Multilingual for these and other languages.")));
    EXPECT_FALSE(language->isVisibleTo(card.get()));

    // Qt emits activated for a choice by the user, not for setCurrentIndex. Emitting it by hand
    // runs the card's handler without moving the box's own index, so any later index change comes
    // from the card.
    emit mode->activated(1);
    EXPECT_EQ(settings.recognitionMode(), RecognitionMode::Multilingual);
    ASSERT_TRUE(language->isVisibleTo(card.get()));
    EXPECT_EQ(language->currentText(), QStringLiteral("Automatic language"));
    const int tagalog = language->findData(QStringLiteral("tl"));
    // findData gives -1 for a missing entry, and index 0 is the automatic language, so a real
    // language must lie above both.
    ASSERT_GT(tagalog, 0);
    emit language->activated(tagalog);
    EXPECT_EQ(settings.recognitionLanguage(), QStringLiteral("tl"));

    // The fast engine keeps the chosen language for when multilingual returns.
    emit mode->activated(0);
    EXPECT_EQ(settings.recognitionLanguage(), QStringLiteral("tl"));
    emit mode->activated(1);
    // Emitting activated on the mode picker did not touch this box; the card restored the row from
    // the stored "tl".
    EXPECT_EQ(language->currentIndex(), tagalog);

    emit language->activated(0);
    // Automatic is stored as no language at all, not as an empty code.
    EXPECT_EQ(settings.recognitionLanguage(), std::nullopt);

    // A refused change leaves the pickers on the stored values.
    dictation.recognitionChangeable = false;
    // Index 0 would select the fast mode, but the controller now refuses changes, so the picker
    // has to stay on 1, Multilingual.
    emit mode->activated(0);
    EXPECT_EQ(mode->currentIndex(), 1);
}

TEST_F(RecognitionCardTest, TheConnectionFlowReportsEachOutcome)
{
    // The first four fields script the user and the host; the last three are the expected calls,
    // final message and number of confirmations asked.
    struct Case {
        std::optional<QString> file;
        std::optional<QString> checkFailure;
        bool confirms;
        std::optional<QString> connectFailure;
        QStringList calls;
        std::optional<QString> message;
        int confirmations;
    };
    const QString path = QStringLiteral("/tmp/quorin-connection.json");
    const QString changed = QStringLiteral("Your account or local connection changed. Connect Vrell again.");
    // The rows stop one step later each time: no file chosen, a failed check, a declined
    // confirmation, a failed connect, success. A failed check never reaches the confirmation, so
    // its count is 0, and connect is called just after a yes. Backing out leaves no message, while
    // a failure shows its own text.
    const QList<Case> cases{
        {std::nullopt, std::nullopt, true, std::nullopt, {}, std::nullopt, 0},
        {path, changed, true, std::nullopt, {QStringLiteral("check:") + path}, changed, 0},
        {path, std::nullopt, false, std::nullopt, {QStringLiteral("check:") + path}, std::nullopt, 1},
        {path,
         std::nullopt,
         true,
         QStringLiteral("quorinDesk is not ready."),
         {QStringLiteral("check:") + path, QStringLiteral("connect:") + path},
         QStringLiteral("quorinDesk is not ready."),
         1},
        {path,
         std::nullopt,
         true,
         std::nullopt,
         {QStringLiteral("check:") + path, QStringLiteral("connect:") + path},
         RecognitionSettingsView::connectedMessage,
         1},
    };
    for (const Case &testCase : cases) {
        // A new card brings new prompts, so the confirmation count starts over. The recorded calls
        // belong to the fixture's controller and must be cleared separately.
        const auto card = makeCard();
        dictation.hostCalls.clear();
        prompts->file = testCase.file;
        prompts->confirms = testCase.confirms;
        dictation.checkFailure = testCase.checkFailure;
        dictation.connectFailure = testCase.connectFailure;
        card->selectSpeechHost(false);
        // One pass of the event loop lets the attempt finish, as nothing gates the fake's answers
        // here.
        QTest::qWait(0);
        EXPECT_EQ(dictation.hostCalls, testCase.calls);
        EXPECT_EQ(card->hostMessage(), testCase.message);
        EXPECT_EQ(prompts->confirmations, testCase.confirmations);
        // Holds for every row, cancelled ones included; an attempt that stayed open would keep the
        // buttons disabled.
        EXPECT_FALSE(card->isConnectingHost());
        auto *shown = card->findChild<QLabel *>(QStringLiteral("hostMessage"));
        EXPECT_EQ(shown->isVisibleTo(card.get()) && shown->text() == testCase.message.value_or(QString()),
                  testCase.message.has_value() && shown->isVisibleTo(card.get()));
    }
}

TEST_F(RecognitionCardTest, PreparingSharedSpeechAsksToPrepareAndInstalls)
{
    const auto card = makeCard();
    button(*card, QStringLiteral("Shared speech (advanced)"))->click();
    button(*card, QStringLiteral("Prepare shared model…"))->click();
    QTest::qWait(0);
    // The whole list is compared, so a second prompt or one of another kind would fail here.
    EXPECT_EQ(prompts->prompts, QStringList{QStringLiteral("Prepare")});
    // Just the last call is compared, which leaves room for earlier ones. The test picks no file,
    // so the path is the one the fakes supply by default.
    EXPECT_EQ(dictation.hostCalls.last(), QStringLiteral("install:/tmp/quorin-connection.json"));
    EXPECT_TRUE(shows(*card, QStringLiteral("Speech uses quorinDesk")));
    button(*card, QStringLiteral("Use Vrell's model"))->click();
    // Going back to the bundled model needs no event pass: both the call and the new text are
    // there right after the click.
    EXPECT_EQ(dictation.bundledSpeechUses, 1);
    EXPECT_TRUE(shows(*card, QStringLiteral("Speech runs in Vrell")));
}

TEST_F(RecognitionCardTest, AnAttemptDisablesTheButtonsUntilItEnds)
{
    // The fake host waits on this event before answering, which holds the attempt open long enough
    // to inspect it. It has to be in place before the attempt starts.
    dictation.hostGate = std::make_shared<AsyncEvent>();
    const auto card = makeCard();
    button(*card, QStringLiteral("Shared speech (advanced)"))->click();
    card->selectSpeechHost(false);
    // True as soon as the call returns, so a second attempt cannot be started from the buttons in
    // between.
    EXPECT_TRUE(card->isConnectingHost());
    EXPECT_FALSE(button(*card, QStringLiteral("Check quorinDesk connection…"))->isEnabled());
    EXPECT_TRUE(card->findChild<QProgressBar *>()->isVisibleTo(card.get()));
    dictation.hostGate->set();
    ASSERT_TRUE(vrell::testing::waitWithin([&] { return !card->isConnectingHost(); }));
    EXPECT_EQ(card->hostMessage(), RecognitionSettingsView::connectedMessage);
    EXPECT_TRUE(button(*card, QStringLiteral("Check quorinDesk connection…"))->isEnabled());
}

// The card may be replaced while quorinDesk answers: the attempt's result
// is dropped instead of being written into the destroyed view.
TEST_F(RecognitionCardTest, AnAttemptOutlivedByTheCardDropsItsResult)
{
    // Both a success and a failure arrive late, since each would take a different path into the
    // card.
    for (bool failing : {false, true}) {
        dictation.hostGate = std::make_shared<AsyncEvent>();
        dictation.checkFailure = failing ? std::optional<QString>(QStringLiteral("gone")) : std::nullopt;
        dictation.hostCalls.clear();
        auto card = makeCard();
        card->selectSpeechHost(false);
        ASSERT_TRUE(card->isConnectingHost());
        // The attempt is still suspended at the gate here. The prompts pointer is not to be used
        // again until the next makeCard.
        card.reset();
        dictation.hostGate->set();
        // Gives the released attempt time to resume, so that a write into the destroyed card would
        // happen within the test.
        QTest::qWait(20);
        // One call means the attempt got no further than its first request: even after a
        // successful check, nothing goes on to connect.
        EXPECT_EQ(dictation.hostCalls.size(), 1);
    }
}

} // namespace
} // namespace vrell::testing
