/*
 * Builds the card once in the constructor; afterwards refresh() copies the settings, the speech
 * host state and the connection attempt into the widgets and has the model row built anew. Choices
 * by the user go to SettingsDictation, and a change signal from it or from its settings store
 * calls refresh(). A shared-speech attempt runs from selectSpeechHost() through the coroutine
 * runConnection() to finishAttempt(), with m_connectingHost keeping the host buttons disabled in
 * between. buildModelRow() shows the download, preparation or ready state and hands the remaining
 * states to buildNotReady().
 */
#include "RecognitionSettingsView.h"

#include "ModelTexts.h"
#include "SettingsDictation.h"
#include "SettingsWidgets.h"
#include "SpeechHostPrompts.h"
#include "Support/SettingsStore.h"
#include "TranscriberFactory.h"
#include "UI/Brand/DictationActivity.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/Brand/WorkspaceCard.h"
#include "UserFacingError.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace vrell {

namespace {

using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

// A mode other than Fast gets the multilingual title. Titles are for display only: the combo box
// stores the mode's raw value beside each one, and lookups go by that value.
QString modeTitle(RecognitionMode mode)
{
    return mode == RecognitionMode::Fast ? QStringLiteral("Fast · 25 languages")
                                         : QStringLiteral("Multilingual · more languages");
}

// The stretch pushes the control to the right edge. The control may come without a parent, as both
// combo boxes do; the row takes ownership of it.
QWidget *labelledRow(const QString &title, QWidget *control, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text(title, Style::body, false, row));
    layout->addStretch();
    control->setParent(row);
    layout->addWidget(control);
    return row;
}

// Starts from the callout font and raises only its weight, so the label keeps the size of the
// callout text below it.
QWidget *mediumLabel(const QString &title, PhosphorGlyph glyph, QWidget *parent)
{
    auto *label = new VelmoraLabel(title, glyph, PhosphorWeight::regular, parent);
    QFont font = VelmoraBrand::font(Style::callout);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

} // namespace

// Creates the widgets before the change signals are connected and refresh() runs, because
// refresh() uses the widget pointers and they have no value until then. Prompts passed in move
// from unique to shared ownership, so that a running attempt can hold its own reference; null
// prompts select the dialog version.
RecognitionSettingsView::RecognitionSettingsView(SettingsDictation &dictation, bool showModelAction,
                                                 std::unique_ptr<SpeechHostPrompts> prompts, QWidget *parent)
    : QWidget(parent)
    , m_dictation(dictation)
    , m_showModelAction(showModelAction)
    , m_prompts(prompts ? std::shared_ptr<SpeechHostPrompts>(std::move(prompts))
                        : std::make_shared<DialogSpeechHostPrompts>())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new WorkspaceCard(QStringLiteral("Recognition language"), this);
    outer->addWidget(card);
    QVBoxLayout *layout = card->contentLayout();

    m_mode = new QComboBox;
    m_mode->setObjectName(QStringLiteral("recognitionMode"));
    for (RecognitionMode mode : RecognitionModes::allCases)
        m_mode->addItem(modeTitle(mode), RecognitionModes::rawValue(mode));
    layout->addWidget(labelledRow(QStringLiteral("Recognition"), m_mode, card));
    // activated is emitted only for a choice by the user, so the index that refresh() sets does
    // not come back here as a change. The stored language goes along as it is, and the refresh()
    // afterwards puts the box back to the stored mode if the change was not taken.
    QObject::connect(m_mode, &QComboBox::activated, this, [this](int index) {
        const auto mode = RecognitionModes::fromRawValue(m_mode->itemData(index).toString());
        if (mode)
            m_dictation.changeRecognition(*mode, m_dictation.settings().recognitionLanguage());
        refresh();
    });

    m_fastNote = text(QStringLiteral("Fast recognition automatically recognizes 25 European languages, including "
                                     "English. It does not support Tagalog, Korean or Japanese. Choose Multilingual "
                                     "for these and other languages."),
                      Style::callout, true, card);
    layout->addWidget(m_fastNote);

    m_multilingualBox = new QWidget(card);
    auto *multilingual = new QVBoxLayout(m_multilingualBox);
    multilingual->setContentsMargins(0, 0, 0, 0);
    m_language = new QComboBox;
    m_language->setObjectName(QStringLiteral("spokenLanguage"));
    // The invalid QVariant stands for no fixed language. refresh() selects this entry as index 0,
    // so it has to stay first.
    m_language->addItem(QStringLiteral("Automatic language"), QVariant());
    for (const SupportedLanguage &language : TranscriberFactory::supportedLanguages())
        m_language->addItem(language.name, language.code);
    multilingual->addWidget(labelledRow(QStringLiteral("Spoken language"), m_language, m_multilingualBox));
    multilingual->addWidget(text(
        QStringLiteral("Choose the language you speak to help recognition, especially for short phrases. Tagalog / "
                       "Filipino, Korean and Japanese are available, or choose Automatic language to detect what you "
                       "speak."),
        Style::callout, true, m_multilingualBox));
    multilingual->addWidget(text(QStringLiteral("Multilingual recognition inserts your words when you finish "
                                                "speaking. Live typing is available with Fast recognition."),
                                 Style::callout, true, m_multilingualBox));
    layout->addWidget(m_multilingualBox);
    // The list is visible only in multilingual mode, so a choice here names that mode outright.
    // The invalid data of the automatic entry becomes nullopt; a listed language passes its code.
    QObject::connect(m_language, &QComboBox::activated, this, [this](int index) {
        const QVariant code = m_language->itemData(index);
        m_dictation.changeRecognition(RecognitionMode::Multilingual,
                                      code.isValid() ? std::optional<QString>(code.toString()) : std::nullopt);
        refresh();
    });

    layout->addWidget(text(QStringLiteral("Recognition runs on this Mac and keeps your spoken language. It does not "
                                          "translate your words."),
                           Style::caption2, true, card));
    layout->addWidget(SettingsWidgets::divider(card));

    auto *host = new QWidget(card);
    auto *hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(8);
    m_hostTitle = text({}, Style::callout, false, host);
    QFont medium = m_hostTitle->font();
    medium.setWeight(QFont::Medium);
    m_hostTitle->setFont(medium);
    hostLayout->addWidget(m_hostTitle);
    m_useBundled = new QPushButton(QStringLiteral("Use Vrell's model"), host);
    QObject::connect(m_useBundled, &QPushButton::clicked, this, [this] { m_dictation.useBundledSpeech(); });
    hostLayout->addWidget(m_useBundled, 0, Qt::AlignLeft);

    m_disclosure = new QToolButton(host);
    m_disclosure->setText(QStringLiteral("Shared speech (advanced)"));
    m_disclosure->setCheckable(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setAutoRaise(true);
    hostLayout->addWidget(m_disclosure, 0, Qt::AlignLeft);

    m_advanced = new QWidget(host);
    auto *advanced = new QVBoxLayout(m_advanced);
    advanced->setContentsMargins(0, 6, 0, 0);
    advanced->setSpacing(8);
    advanced->addWidget(text(QStringLiteral("Vrell's built-in speech engine is the default. Shared speech can only be "
                                            "selected after quorinDesk passes its readiness check. Keep using Vrell's "
                                            "model if shared speech is unavailable."),
                             Style::caption2, true, m_advanced));
    auto *buttons = new QHBoxLayout;
    m_checkHost = new QPushButton(QStringLiteral("Check quorinDesk connection…"), m_advanced);
    m_prepareHost = new QPushButton(QStringLiteral("Prepare shared model…"), m_advanced);
    buttons->addWidget(m_checkHost);
    buttons->addWidget(m_prepareHost);
    buttons->addStretch();
    advanced->addLayout(buttons);
    // Both buttons take the same path; the flag is handed to the file prompt and, at the end, to
    // connectSpeechHost().
    QObject::connect(m_checkHost, &QPushButton::clicked, this, [this] { selectSpeechHost(false); });
    QObject::connect(m_prepareHost, &QPushButton::clicked, this, [this] { selectSpeechHost(true); });
    m_connecting = new QProgressBar(m_advanced);
    // A range of 0 to 0 makes Qt show a busy indicator, as an attempt reports no progress.
    m_connecting->setRange(0, 0);
    m_connecting->setTextVisible(false);
    m_connecting->setMaximumWidth(120);
    advanced->addWidget(m_connecting);
    m_hostMessageLabel = text({}, Style::caption2, false, m_advanced);
    m_hostMessageLabel->setObjectName(QStringLiteral("hostMessage"));
    advanced->addWidget(m_hostMessageLabel);
    // Matches the unchecked disclosure button, whose toggled signal comes only with a change.
    m_advanced->setVisible(false);
    hostLayout->addWidget(m_advanced);
    QObject::connect(m_disclosure, &QToolButton::toggled, this, [this](bool open) {
        m_disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_advanced->setVisible(open);
    });
    layout->addWidget(host);
    layout->addWidget(SettingsWidgets::divider(card));

    // The builder reads the controller's state when it is called, so no state is captured here
    // that could grow stale.
    m_modelRow = new RebuiltBox([this](QVBoxLayout &rows, QWidget &box) { buildModelRow(rows, box); }, card);
    m_modelRow->setObjectName(QStringLiteral("modelRow"));
    layout->addWidget(m_modelRow);

    // Two sources are watched because refresh() combines the controller's state with the mode and
    // language from the store. With the card as receiver, Qt drops both connections when it is
    // destroyed.
    QObject::connect(&m_dictation, &SettingsDictation::stateChanged, this, &RecognitionSettingsView::refresh);
    QObject::connect(&m_dictation.settings(), &SettingsStore::changed, this, &RecognitionSettingsView::refresh);
    refresh();
}

RecognitionSettingsView::~RecognitionSettingsView() = default;

// Shows the present state in full and changes none of it, so callers need not say what changed.
// Most widgets are only updated; the model row is made again, because its set of widgets depends
// on the state.
void RecognitionSettingsView::refresh()
{
    const SettingsStore &settings = m_dictation.settings();
    const bool canChange = m_dictation.canChangeRecognition();
    const bool fast = settings.recognitionMode() == RecognitionMode::Fast;
    {
        // Keeps the combo boxes' signals quiet while the stored values are selected; both blockers
        // end with this scope.
        const QSignalBlocker blockMode(m_mode);
        m_mode->setCurrentIndex(m_mode->findData(RecognitionModes::rawValue(settings.recognitionMode())));
        const QSignalBlocker blockLanguage(m_language);
        const auto &language = settings.recognitionLanguage();
        // Without a stored language, entry 0 is selected. A stored code that is not in the list
        // makes findData() return -1, which max() lifts to 0, so the box shows the automatic entry
        // and not a blank.
        m_language->setCurrentIndex(language ? std::max(0, m_language->findData(*language)) : 0);
    }
    m_mode->setEnabled(canChange);
    m_language->setEnabled(canChange);
    m_fastNote->setVisible(fast);
    m_multilingualBox->setVisible(!fast);

    const bool usesHost = m_dictation.usesSpeechHost();
    m_hostTitle->setText(usesHost ? QStringLiteral("Speech uses quorinDesk") : QStringLiteral("Speech runs in Vrell"));
    m_useBundled->setVisible(usesHost);
    // The second condition keeps the host buttons off during an attempt, so that they cannot start
    // another one or switch the engine under it.
    m_useBundled->setEnabled(canChange && !m_connectingHost);
    m_checkHost->setEnabled(canChange && !m_connectingHost);
    m_prepareHost->setEnabled(canChange && !m_connectingHost);
    m_connecting->setVisible(m_connectingHost);
    m_hostMessageLabel->setText(m_hostMessage.value_or(QString()));
    m_hostMessageLabel->setVisible(m_hostMessage.has_value());
    m_modelRow->rebuild();
}

// Loading counts as preparation only while isPreparingModel() holds; otherwise it falls through to
// buildNotReady(), which can offer the load button. New widgets get the box as their parent, not
// the card.
void RecognitionSettingsView::buildModelRow(QVBoxLayout &layout, QWidget &box)
{
    const TranscriberState state = m_dictation.transcriberState();
    if (const auto *downloading = std::get_if<TranscriberState::Downloading>(&state.value())) {
        auto *row = new QHBoxLayout;
        row->addWidget(mediumLabel(QStringLiteral("Downloading voice model"), PhosphorGlyph::arrowCircleDown, &box));
        row->addSpacing(12);
        row->addStretch();
        QLabel *percent = text(ModelTexts::percent(downloading->progress), Style::callout, true, &box);
        percent->setObjectName(QStringLiteral("downloadPercent"));
        percent->setWordWrap(false);
        row->addWidget(percent);
        layout.addLayout(row);
        auto *bar = new QProgressBar(&box);
        bar->setRange(0, 1000);
        // The progress is taken as a fraction of 1 and scaled to the bar's 1000 steps. The cast
        // drops the remainder, so 0.4567 sets 456.
        bar->setValue(static_cast<int>(downloading->progress * 1000));
        bar->setTextVisible(false);
        layout.addWidget(bar);
        layout.addWidget(text(QStringLiteral("Leave Velmora Vrell open while the download finishes."), Style::caption2,
                              false, &box));
    } else if (state.is<TranscriberState::Loading>() && m_dictation.isPreparingModel()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new DictationActivity(&box));
        row->addWidget(text(QStringLiteral("Preparing speech recognition…"), Style::callout, false, &box));
        row->addStretch();
        layout.addLayout(row);
        layout.addWidget(
            text(QStringLiteral("The first preparation can take a little longer."), Style::caption2, true, &box));
    } else if (state.isReady()) {
        layout.addWidget(new VelmoraLabel(QStringLiteral("Voice model ready offline"), PhosphorGlyph::checkCircle,
                                          PhosphorWeight::regular, &box));
    } else {
        buildNotReady(layout, box);
    }
}

// Heading, explanation and button title are chosen separately, in different orders. If Vrell's own
// model is downloaded but failed to load, the heading says it isn't ready, the explanation says no
// new download is needed and the button reads "Try again". With the shared host, explanation and
// button speak of quorinDesk whether or not a model failed or was downloaded.
void RecognitionSettingsView::buildNotReady(QVBoxLayout &layout, QWidget &box)
{
    const TranscriberState state = m_dictation.transcriberState();
    const auto *failed = std::get_if<TranscriberState::Failed>(&state.value());
    const bool downloaded = m_dictation.modelIsDownloaded();
    const bool usesHost = m_dictation.usesSpeechHost();
    if (failed) {
        layout.addWidget(mediumLabel(QStringLiteral("The voice model isn't ready yet"), PhosphorGlyph::warning, &box));
        QLabel *message = text(failed->message, Style::callout, true, &box);
        message->setObjectName(QStringLiteral("failureMessage"));
        layout.addWidget(message);
    } else if (downloaded) {
        layout.addWidget(mediumLabel(QStringLiteral("Voice model downloaded"), PhosphorGlyph::cpu, &box));
    } else {
        layout.addWidget(
            mediumLabel(QStringLiteral("Voice model download needed"), PhosphorGlyph::arrowCircleDown, &box));
    }
    QString explanation;
    if (usesHost)
        explanation = QStringLiteral(
            "Open quorinDesk to manage the shared voice model. Vrell will reconnect when it is "
            "ready.");
    else if (downloaded)
        explanation = QStringLiteral("Load the model to prepare speech recognition. No new download is needed.");
    else
        explanation = ModelTexts::downloadSize(m_dictation.settings().recognitionMode())
            + QStringLiteral(" to download once. Your audio is never sent with the download.");
    layout.addWidget(text(explanation, Style::callout, true, &box));
    if (!m_showModelAction)
        return;
    QString title;
    if (usesHost)
        title = QStringLiteral("Reconnect to quorinDesk");
    else if (failed)
        title = QStringLiteral("Try again");
    else if (downloaded)
        title = QStringLiteral("Load voice model");
    else
        title = QStringLiteral("Download voice model");
    auto *button = new QPushButton(title, &box);
    button->setObjectName(QStringLiteral("modelAction"));
    // Decided once for this button; the next refresh() makes a new one with the state of that
    // moment.
    button->setEnabled(m_dictation.canChangeRecognition() && !m_dictation.isPreparingModel());
    QObject::connect(button, &QPushButton::clicked, this,
                     [this] { SettingsWidgets::start(m_dictation.prepareModel()); });
    layout.addWidget(button, 0, Qt::AlignLeft);
}

// The card may be destroyed while the file prompt is open. The local shared pointer keeps the
// prompts alive through the call, and the QPointer tells afterwards whether the card still exists.
// No path or an empty one counts as cancelled and leaves an earlier message standing.
void RecognitionSettingsView::selectSpeechHost(bool install)
{
    const std::shared_ptr<SpeechHostPrompts> prompts = m_prompts;
    const QPointer<RecognitionSettingsView> self(this);
    const std::optional<QString> path = prompts->chooseConnectionFile(this, install);
    if (!self || !path || path->isEmpty())
        return;
    // Set before the coroutine starts: a QCoro task begins at once and may reach finishAttempt()
    // before start() returns. Setting the flag afterwards could then leave the host buttons
    // disabled.
    m_connectingHost = true;
    m_hostMessage.reset();
    refresh();
    SettingsWidgets::start(runConnection(QPointer<RecognitionSettingsView>(this), *path, install));
}

// Static, with the pointer and path passed by value, so the coroutine keeps its own copies and no
// raw this across a wait. A failed check or a declined confirmation ends the attempt before
// connectSpeechHost() is called. These two endings and the connection's outcome go through
// finishAttempt() while the card exists.
QCoro::Task<void> RecognitionSettingsView::runConnection(QPointer<RecognitionSettingsView> self, QString path,
                                                         bool install)
{
    // The controller and the card may both be replaced while an attempt
    // waits: every step goes through `self` and ends when it is gone.
    std::optional<QString> failure;
    try {
        QCoro::Task<void> check = self->m_dictation.checkSpeechHost(path);
        co_await std::move(check);
    } catch (const std::exception &error) {
        // Only stored here: the card may have gone during the check, so self is tested before the
        // error is shown.
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (failure) {
        self->finishAttempt(failure);
        co_return;
    }
    // The prompts are shared so that a card closed during the alert leaves
    // them alive until the alert returns.
    const std::shared_ptr<SpeechHostPrompts> prompts = self->m_prompts;
    const bool confirmed = prompts->confirmExperimentalSpeech(self);
    if (!self)
        co_return;
    if (!confirmed) {
        // Declining is not an error, so the attempt ends without a message.
        self->finishAttempt(std::nullopt);
        co_return;
    }
    // Starts as success and is replaced by the error text if connecting throws, so one call below
    // reports either outcome.
    std::optional<QString> outcome = connectedMessage;
    try {
        QCoro::Task<void> connection = self->m_dictation.connectSpeechHost(path, install);
        co_await std::move(connection);
    } catch (const std::exception &error) {
        outcome = QString::fromUtf8(error.what());
    }
    if (self)
        self->finishAttempt(outcome);
}

// Ends the attempt that selectSpeechHost() began. refresh() reads both fields, so it comes last;
// it enables the host buttons again if recognition may be changed.
void RecognitionSettingsView::finishAttempt(std::optional<QString> message)
{
    m_hostMessage = std::move(message);
    m_connectingHost = false;
    refresh();
}

} // namespace vrell
