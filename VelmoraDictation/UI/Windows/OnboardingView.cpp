#include "OnboardingView.h"

#include "Integrations/QuorinDeskInstaller.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/DictationActivity.h"
#include "UI/Brand/MenuBarGuide.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/Brand/VelmoraVrellTitle.h"
#include "UI/Brand/WorkspaceCard.h"
#include "UI/Settings/DictationSessionFeedback.h"
#include "UI/Settings/HotkeyRecorderView.h"
#include "UI/Settings/RecognitionSettingsView.h"
#include "UI/Settings/ScratchpadTextEditor.h"
#include "UI/Settings/SettingsDesktop.h"
#include "UI/Settings/SettingsDictation.h"
#include "UI/Settings/SettingsWidgets.h"
#include "UI/Settings/ShortcutReadinessView.h"
#include "UI/Settings/SystemSettingsLinks.h"
#include "UI/Windows/AgentIntegrationsPage.h"
#include "UI/Windows/QuorinDeskInstallerView.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vrell {

namespace {

using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

bool sessionInProgress(const SettingsDictation &dictation)
{
    return dictation.phase().isBusy();
}

// A page's leading column.
QVBoxLayout *pageColumn(QWidget &page, int spacing)
{
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel *heading(QVBoxLayout &layout, QWidget *page, const QString &title, const QString &message)
{
    auto *titleLabel = text(title, Style::title2, false, page);
    titleLabel->setObjectName(QStringLiteral("pageTitle"));
    QFont font = titleLabel->font();
    font.setWeight(QFont::DemiBold);
    titleLabel->setFont(font);
    layout.addWidget(titleLabel);
    auto *messageLabel = text(message, Style::body, true, page);
    messageLabel->setObjectName(QStringLiteral("pageMessage"));
    layout.addWidget(messageLabel);
    return messageLabel;
}

QWidget *permissionStatus(PhosphorGlyph glyph, const QString &title, bool granted, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new VelmoraIcon(glyph, PhosphorWeight::regular, 16, row);
    icon->setFixedWidth(20);
    layout->addWidget(icon);
    layout->addWidget(text(title, Style::headline, false, row));
    layout->addStretch();
    layout->addWidget(new VelmoraLabel(granted ? QStringLiteral("Allowed") : QStringLiteral("Access needed"),
                                       granted ? PhosphorGlyph::checkCircle : PhosphorGlyph::circle,
                                       PhosphorWeight::regular, row));
    return row;
}

QWidget *feature(PhosphorGlyph glyph, const QString &title, const QString &message, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new VelmoraIcon(glyph, PhosphorWeight::regular, 20, row);
    icon->setFixedWidth(28);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->addWidget(text(title, Style::headline, false, row));
    column->addWidget(text(message, Style::callout, true, row));
    layout->addLayout(column, 1);
    return row;
}

QWidget *instruction(int number, const QString &instructionText, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *badge = text(QString::number(number), Style::caption2, false, row);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(20, 20);
    badge->setStyleSheet(QStringLiteral("border-radius: 10px; background: rgba(128, 128, 128, 0.18);"));
    layout->addWidget(badge);
    layout->addWidget(text(instructionText, Style::callout, false, row), 1);
    return row;
}

} // namespace

QString OnboardingView::headerTitle(Step step)
{
    static const std::array<QString, stepCount> titles{
        QStringLiteral("Welcome"),      QStringLiteral("Microphone"),  QStringLiteral("Typing access"),
        QStringLiteral("Voice model"),  QStringLiteral("Preferences"), QStringLiteral("Agent integrations"),
        QStringLiteral("Try dictation")};
    return titles[static_cast<std::size_t>(step)];
}

QString OnboardingView::pageTitle(Step step)
{
    static const std::array<QString, stepCount> titles{
        QStringLiteral("Make typing optional"),     QStringLiteral("Let Velmora Vrell hear you"),
        QStringLiteral("Put words at your cursor"), QStringLiteral("A voice model on your Mac"),
        QStringLiteral("Choose how words appear"),  QString(),
        QStringLiteral("Give your voice a try")};
    return titles[static_cast<std::size_t>(step)];
}

QString OnboardingView::counterText(Step step)
{
    return QStringLiteral("Step ") + QString::number(static_cast<int>(step) + 1) + QStringLiteral(" of ")
        + QString::number(stepCount);
}

QString OnboardingView::primaryActionTitle(const Situation &situation)
{
    const TranscriberState &state = situation.transcriberState;
    switch (situation.step) {
    case Step::welcome:
        return QStringLiteral("Get started");
    case Step::microphone:
        if (situation.microphoneRequestPending)
            return QStringLiteral("Requesting access…");
        if (situation.microphone == PermissionStatus::Granted)
            return QStringLiteral("Continue");
        if (situation.microphone == PermissionStatus::Denied)
            return QStringLiteral("Open System Settings");
        return QStringLiteral("Allow microphone");
    case Step::accessibility:
        return situation.accessibility == PermissionStatus::Granted ? QStringLiteral("Continue")
                                                                    : QStringLiteral("Open System Settings");
    case Step::model:
        if (state.is<TranscriberState::Downloading>())
            return QStringLiteral("Downloading…");
        if (state.is<TranscriberState::Failed>())
            return QStringLiteral("Try again");
        if (state.is<TranscriberState::Loading>())
            return situation.preparingModel ? QStringLiteral("Preparing…") : QStringLiteral("Load voice model");
        if (state.is<TranscriberState::ModelMissing>())
            return situation.modelIsDownloaded ? QStringLiteral("Load voice model")
                                               : QStringLiteral("Download voice model");
        return QStringLiteral("Continue");
    case Step::behavior:
    case Step::integrations:
        return QStringLiteral("Continue");
    case Step::tryIt:
        return QStringLiteral("Start using Velmora Vrell");
    }
    return {};
}

bool OnboardingView::primaryActionDisabled(const Situation &situation)
{
    if (situation.sessionInProgress || situation.microphoneRequestPending || situation.agentSetupBusy)
        return true;
    const TranscriberState &state = situation.transcriberState;
    if (situation.step == Step::model) {
        if (situation.preparingModel || state.is<TranscriberState::Downloading>())
            return true;
        // Nothing can be fetched.
        return !state.isReady() && !situation.isOnline && !situation.modelIsDownloaded;
    }
    if (situation.step == Step::tryIt) {
        return !(situation.shortcutIsActive && situation.microphone == PermissionStatus::Granted
                 && situation.accessibility == PermissionStatus::Granted && state.isReady());
    }
    return false;
}

bool OnboardingView::insertedDictation(bool recognizedDuringTry, const QString &lastTranscription,
                                       const QString &setupText)
{
    return recognizedDuringTry && !lastTranscription.isEmpty() && setupText.contains(lastTranscription);
}

OnboardingView::OnboardingView(Arguments arguments, QWidget *parent)
    : QWidget(parent)
    , m_arguments(std::move(arguments))
    , m_micStatus(m_arguments.desktop->microphoneStatus())
    , m_axStatus(m_arguments.desktop->accessibilityStatus())
{
    setMinimumSize(idealSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(SettingsWidgets::divider(this));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(24, 24, 24, 24);
    auto *column = new QWidget(content);
    column->setMaximumWidth(480);
    m_pageLayout = new QVBoxLayout(column);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(column, 0, Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    layout->addWidget(SettingsWidgets::divider(this));
    layout->addWidget(buildFooter());

    m_stepAnimation.setStartValue(0.0);
    m_stepAnimation.setEndValue(1.0);
    m_stepAnimation.setDuration(stepDuration);
    m_stepAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_stepAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (auto *effect = m_page ? qobject_cast<QGraphicsOpacityEffect *>(m_page->graphicsEffect()) : nullptr)
            effect->setOpacity(value.toDouble());
    });
    connect(&m_stepAnimation, &QVariantAnimation::finished, this, [this] {
        if (m_page)
            m_page->setGraphicsEffect(nullptr);
    });

    m_poll.setInterval(pollInterval);
    connect(&m_poll, &QTimer::timeout, this, &OnboardingView::poll);

    m_seenTranscription = m_arguments.dictation->lastTranscription();
    m_initialTranscription = m_seenTranscription;
    m_isOnline = !m_arguments.isOnline || m_arguments.isOnline();
    connect(m_arguments.dictation, &SettingsDictation::stateChanged, this, [this] {
        transcriptionChanged();
        refresh();
    });
    connect(&m_arguments.dictation->settings(), &SettingsStore::changed, this, &OnboardingView::refresh);
    showStep(Step::welcome);
}

OnboardingView::~OnboardingView() = default;

OnboardingView::Situation OnboardingView::situation() const
{
    const SettingsDictation &dictation = *m_arguments.dictation;
    return {m_step,
            m_micStatus,
            m_axStatus,
            m_microphoneRequestPending,
            dictation.transcriberState(),
            dictation.isPreparingModel(),
            dictation.modelIsDownloaded(),
            sessionInProgress(dictation),
            m_agentSetupBusy,
            m_isOnline,
            dictation.shortcutIsActive()};
}

void OnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_poll.isActive()) {
        m_initialTranscription = m_arguments.dictation->lastTranscription();
        m_poll.start();
    }
}

void OnboardingView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_poll.stop();
}

void OnboardingView::poll()
{
    m_micStatus = m_arguments.desktop->microphoneStatus();
    m_axStatus = m_arguments.desktop->accessibilityStatus();
    m_isOnline = !m_arguments.isOnline || m_arguments.isOnline();
    refresh();
}

void OnboardingView::transcriptionChanged()
{
    const QString transcription = m_arguments.dictation->lastTranscription();
    if (transcription == m_seenTranscription)
        return;
    m_seenTranscription = transcription;
    if (m_step == Step::tryIt && !transcription.isEmpty() && transcription != m_initialTranscription)
        m_recognizedDuringTry = true;
}

std::optional<AgentIntegrationInstaller> OnboardingView::installer() const
{
    try {
        return m_arguments.makeInstaller();
    } catch (...) {
        // An installer that cannot be built never blocks the setup.
        return std::nullopt;
    }
}

void OnboardingView::performPrimaryAction()
{
    if (primaryActionDisabled(situation()))
        return;
    SettingsDictation &dictation = *m_arguments.dictation;
    switch (m_step) {
    case Step::welcome:
    case Step::behavior:
        advance();
        return;
    case Step::microphone:
        if (m_micStatus == PermissionStatus::Granted) {
            advance();
        } else if (m_micStatus == PermissionStatus::Denied) {
            m_arguments.desktop->openSystemSettings(SystemSettingsLinks::microphone);
        } else {
            m_microphoneRequestPending = true;
            refresh();
            m_arguments.desktop->requestMicrophone([self = QPointer(this)] {
                if (!self)
                    return;
                self->m_microphoneRequestPending = false;
                self->m_micStatus = self->m_arguments.desktop->microphoneStatus();
                self->refresh();
            });
        }
        return;
    case Step::accessibility:
        if (m_axStatus == PermissionStatus::Granted)
            advance();
        else
            m_arguments.desktop->openSystemSettings(SystemSettingsLinks::accessibility);
        return;
    case Step::model:
        if (dictation.transcriberState().isReady())
            advance();
        else
            SettingsWidgets::start(dictation.prepareModel());
        return;
    case Step::integrations:
        if (auto made = installer()) {
            try {
                made->dismissOffer();
            } catch (...) {
                // The offer comes back next time; the setup goes on.
            }
        }
        advance();
        return;
    case Step::tryIt:
        if (m_arguments.onFinished)
            m_arguments.onFinished();
        return;
    }
}

void OnboardingView::advance()
{
    if (m_step == Step::tryIt)
        return;
    auto next = static_cast<Step>(static_cast<int>(m_step) + 1);
    if (next == Step::integrations) {
        if (auto made = installer()) {
            bool dismissed = false;
            try {
                dismissed = made->isOfferDismissed();
            } catch (...) {
                dismissed = false;
            }
            if (dismissed)
                next = Step::tryIt;
        }
    }
    if (next == Step::tryIt) {
        m_initialTranscription = m_arguments.dictation->lastTranscription();
        m_recognizedDuringTry = false;
        m_arguments.dictation->startListening();
    }
    showStep(next);
}

void OnboardingView::retreat()
{
    if (m_step == Step::welcome || sessionInProgress(*m_arguments.dictation) || m_agentSetupBusy)
        return;
    showStep(static_cast<Step>(static_cast<int>(m_step) - 1));
}

void OnboardingView::showStep(Step step)
{
    m_step = step;
    m_boxes.clear();
    m_updates.clear();
    m_shownOutcome = -1;
    if (m_page) {
        m_pageLayout->removeWidget(m_page);
        m_page->deleteLater();
    }
    // A page being left must not keep the footer disabled.
    m_agentSetupBusy = false;
    m_page = buildPage(step);
    m_pageLayout->addWidget(m_page);
    // Shown now rather than on the layout's next turn, so the page's state is
    // complete as soon as the step changes.
    m_page->show();
    m_stepAnimation.stop();
    if (!m_arguments.reduceMotion) {
        auto *effect = new QGraphicsOpacityEffect(m_page);
        effect->setOpacity(0);
        m_page->setGraphicsEffect(effect);
        m_stepAnimation.start();
    }
    m_headerTitle->setText(headerTitle(step));
    m_counter->setText(counterText(step));
    refresh();
}

void OnboardingView::refresh()
{
    const Situation current = situation();
    m_back->setVisible(m_step != Step::welcome);
    m_back->setEnabled(!current.sessionInProgress && !current.agentSetupBusy);
    m_activity->setVisible(m_step == Step::model && current.preparingModel);
    m_primary->setText(primaryActionTitle(current));
    m_primary->setEnabled(!primaryActionDisabled(current));
    for (const auto &update : m_updates)
        update();
    for (const auto &box : m_boxes) {
        if (box)
            box->rebuild();
    }
    if (m_tryOutcome) {
        const bool inserted = insertedDictation(m_recognizedDuringTry, m_arguments.dictation->lastTranscription(),
                                                m_setupText);
        const int outcome = current.sessionInProgress ? 0 : inserted ? 1 : m_recognizedDuringTry ? 2 : 0;
        if (outcome != m_shownOutcome) {
            m_shownOutcome = outcome;
            m_tryOutcome->rebuild();
        }
    }
}

QWidget *OnboardingView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(12);
    row->addWidget(new VelmoraVrellTitle(header));
    row->addStretch();
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_headerTitle = text({}, Style::callout, false, header);
    m_headerTitle->setObjectName(QStringLiteral("headerTitle"));
    m_headerTitle->setAlignment(Qt::AlignRight);
    m_counter = text({}, Style::caption2, true, header);
    m_counter->setObjectName(QStringLiteral("stepCounter"));
    m_counter->setAlignment(Qt::AlignRight);
    column->addWidget(m_headerTitle);
    column->addWidget(m_counter);
    row->addLayout(column);
    return header;
}

QWidget *OnboardingView::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(24, 20, 24, 20);
    row->setSpacing(16);
    m_back = new QPushButton(QStringLiteral("Back"), footer);
    m_back->setObjectName(QStringLiteral("back"));
    connect(m_back, &QPushButton::clicked, this, &OnboardingView::retreat);
    row->addWidget(m_back);
    row->addStretch();
    m_activity = new DictationActivity(footer);
    m_activity->setReduceMotion(m_arguments.reduceMotion);
    row->addWidget(m_activity);
    m_primary = new QPushButton(footer);
    m_primary->setObjectName(QStringLiteral("primary"));
    m_primary->setDefault(true);
    m_primary->setAutoDefault(true);
    connect(m_primary, &QPushButton::clicked, this, &OnboardingView::performPrimaryAction);
    row->addWidget(m_primary);
    return footer;
}

QWidget *OnboardingView::buildPage(Step step)
{
    switch (step) {
    case Step::welcome:
        return buildWelcome();
    case Step::microphone:
        return buildMicrophone();
    case Step::accessibility:
        return buildAccessibility();
    case Step::model:
        return buildModel();
    case Step::behavior:
        return buildBehavior();
    case Step::integrations:
        return buildIntegrations();
    case Step::tryIt:
        return buildTryIt();
    }
    return new QWidget;
}

QWidget *OnboardingView::buildWelcome()
{
    SettingsDictation &dictation = *m_arguments.dictation;
    auto *page = new QWidget;
    QVBoxLayout *layout = pageColumn(*page, 20);
    heading(*layout, page, pageTitle(Step::welcome),
            QStringLiteral("Speak naturally in any app. Velmora Vrell turns your voice into text, right on your Mac."));
    auto *card = new WorkspaceCard(std::nullopt, page);
    card->addContent(feature(PhosphorGlyph::textCursor, QStringLiteral("Write wherever you work"),
                             QStringLiteral("Messages, notes, emails and more."), card));
    card->addContent(SettingsWidgets::divider(card));
    card->addContent(feature(PhosphorGlyph::shieldCheck, QStringLiteral("Keep your voice private"),
                             QStringLiteral("Microphone audio stays on this Mac."), card));
    layout->addWidget(card);

    auto *keyRow = new QHBoxLayout;
    keyRow->setSpacing(16);
    keyRow->addWidget(text(QStringLiteral("Your dictation key"), Style::headline, false, page));
    keyRow->addStretch();
    auto *recorder = new HotkeyRecorderView(
        {[&dictation](bool capturing) { dictation.setCapturingShortcut(capturing); },
         [&dictation] { return dictation.canChangeShortcuts() && !dictation.isCapturingShortcut(); },
         [&dictation](const Hotkey &hotkey) { dictation.updateHotkey(hotkey); }},
        page);
    recorder->setObjectName(QStringLiteral("dictationKey"));
    keyRow->addWidget(recorder);
    auto *keyColumn = new QVBoxLayout;
    keyColumn->setSpacing(12);
    keyColumn->addLayout(keyRow);
    keyColumn->addWidget(
        text(QStringLiteral("Hold to talk, release to insert. Click the shortcut to choose a different key."),
             Style::callout, true, page));
    layout->addLayout(keyColumn);
    QPointer<HotkeyRecorderView> shown(recorder);
    m_updates.push_back([shown, &dictation] {
        if (shown && !shown->isRecording())
            shown->setHotkey(dictation.settings().hotkey(), dictation.displayName(dictation.settings().hotkey()));
    });
    return page;
}

void OnboardingView::follow(QVBoxLayout &layout, RebuiltBox *box)
{
    layout.addWidget(box);
    m_boxes.emplace_back(box);
}

QWidget *OnboardingView::buildMicrophone()
{
    auto *page = new QWidget;
    QVBoxLayout *layout = pageColumn(*page, 20);
    heading(*layout, page, pageTitle(Step::microphone),
            QStringLiteral("Allow microphone access to record your voice during a dictation."));
    auto *box = new RebuiltBox(
        [this](QVBoxLayout &rows, QWidget &parent) {
            rows.setSpacing(20);
            const bool granted = m_micStatus == PermissionStatus::Granted;
            auto *card = new WorkspaceCard(std::nullopt, &parent);
            card->addContent(permissionStatus(PhosphorGlyph::microphone, QStringLiteral("Microphone"), granted, card));
            card->addContent(SettingsWidgets::divider(card));
            card->addContent(text(granted ? QStringLiteral("Microphone access is ready. Continue when you're ready.")
                                          : QStringLiteral("The microphone is used only while you dictate. Your "
                                                           "audio is processed on this Mac."),
                                  Style::body, false, card));
            rows.addWidget(card);
            if (m_micStatus == PermissionStatus::Denied) {
                rows.addWidget(text(QStringLiteral("In System Settings, open Privacy & Security → Microphone and "
                                                   "enable Velmora Vrell. Then return here and choose Continue."),
                                    Style::callout, true, &parent));
            }
        },
        page);
    follow(*layout, box);
    return page;
}

QWidget *OnboardingView::buildAccessibility()
{
    auto *page = new QWidget;
    QVBoxLayout *layout = pageColumn(*page, 20);
    heading(*layout, page, pageTitle(Step::accessibility),
            QStringLiteral("Accessibility access lets your shortcut work across apps and lets Velmora Vrell insert "
                           "your words."));
    auto *box = new RebuiltBox(
        [this](QVBoxLayout &rows, QWidget &parent) {
            const bool granted = m_axStatus == PermissionStatus::Granted;
            auto *card = new WorkspaceCard(std::nullopt, &parent);
            card->addContent(permissionStatus(PhosphorGlyph::keyboard, QStringLiteral("Typing access"), granted, card));
            if (!granted) {
                card->addContent(SettingsWidgets::divider(card));
                card->addContent(instruction(1, QStringLiteral("Open Privacy & Security → Accessibility."), card));
                card->addContent(instruction(
                    2, QStringLiteral("Enable Velmora Vrell. Use the + button to add it if needed."), card));
                card->addContent(instruction(3, QStringLiteral("Return here and choose Continue."), card));
            }
            rows.addWidget(card);
        },
        page);
    follow(*layout, box);
    layout->addWidget(
        text(QStringLiteral("You can change this access at any time in System Settings."), Style::callout, true, page));
    return page;
}

QWidget *OnboardingView::buildModel()
{
    auto *page = new QWidget;
    QVBoxLayout *layout = pageColumn(*page, 20);
    heading(*layout, page, pageTitle(Step::model),
            QStringLiteral("Choose recognition for the languages you speak, then prepare the voice model. You can "
                           "change this later in Dictation settings."));
    layout->addWidget(new RecognitionSettingsView(*m_arguments.dictation, false, {}, page));
    auto *offline = new VelmoraLabel(QStringLiteral("Connect to the internet to download the model."),
                                     PhosphorGlyph::wifiSlash, PhosphorWeight::regular, page);
    offline->setObjectName(QStringLiteral("offlineNotice"));
    layout->addWidget(offline);
    QPointer<VelmoraLabel> shown(offline);
    m_updates.push_back([this, shown] {
        if (shown)
            shown->setVisible(!m_isOnline && !m_arguments.dictation->modelIsDownloaded());
    });
    return page;
}

QWidget *OnboardingView::buildBehavior()
{
    SettingsStore &settings = m_arguments.dictation->settings();
    auto *page = new QWidget;
    QVBoxLayout *layout = pageColumn(*page, 20);
    auto *message = heading(*layout, page, pageTitle(Step::behavior), {});

    auto *choices = new WorkspaceCard(std::nullopt, page);
    auto choice = [choices](const QString &title, const QString &choiceMessage) {
        auto *button = new QPushButton(choices);
        button->setFlat(true);
        button->setCheckable(true);
        button->setAccessibleName(title);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(0, 0, 0, 0);
        auto *column = new QVBoxLayout;
        column->addWidget(text(title, Style::headline, false, button));
        column->addWidget(text(choiceMessage, Style::callout, true, button));
        row->addSpacing(24);
        row->addLayout(column, 1);
        button->setMinimumHeight(column->sizeHint().height());
        return button;
    };
    auto *finished = choice(QStringLiteral("Insert when finished"),
                            QStringLiteral("Your text appears when you release the key."));
    finished->setObjectName(QStringLiteral("insertWhenFinished"));
    auto *live = choice(QStringLiteral("Type as I speak"),
                        QStringLiteral("Experimental. Words appear live and may change."));
    live->setObjectName(QStringLiteral("typeAsISpeak"));
    connect(finished, &QPushButton::clicked, this, [this, &settings] {
        settings.setLiveTyping(false);
        refresh();
    });
    connect(live, &QPushButton::clicked, this, [this, &settings] {
        settings.setLiveTyping(true);
        refresh();
    });
    choices->addContent(finished);
    choices->addContent(SettingsWidgets::divider(choices));
    choices->addContent(live);
    layout->addWidget(choices);

    auto *history = new QCheckBox(QStringLiteral("Save recent dictations on this Mac"), page);
    history->setObjectName(QStringLiteral("historyEnabled"));
    connect(history, &QCheckBox::toggled, this, [&settings](bool on) { settings.setHistoryEnabled(on); });
    layout->addWidget(history);
    layout->addWidget(text(QStringLiteral("History saves text, never audio. You can clear it at any time."),
                           Style::caption2, true, page));

    QPointer<QCheckBox> meetings;
    if (m_arguments.onMeetingNotesEnabledChange) {
        auto *card = new WorkspaceCard(std::nullopt, page);
        meetings = new QCheckBox(QStringLiteral("Enable meeting notes (optional)"), card);
        meetings->setObjectName(QStringLiteral("meetingNotesEnabled"));
        // The host stores the value; the box reads it back from the settings.
        connect(meetings, &QCheckBox::clicked, this, [this](bool on) {
            m_arguments.onMeetingNotesEnabledChange(on);
            refresh();
        });
        card->addContent(meetings);
        card->addContent(text(QStringLiteral("Keep a transcript of your calls on this Mac. Audio, transcripts and "
                                             "summaries stay on this Mac."),
                              Style::callout, true, card));
        card->addContent(
            text(QStringLiteral("This enables your local meeting workspace. Nothing is recorded or buffered until you "
                                "accept Take notes for each meeting; system-audio permission is requested then if "
                                "needed. Calendar access and saving actions to Reminders are separate choices later."),
                 Style::caption2, true, card));
        card->addContent(text(QStringLiteral("Summaries need macOS 26 with Apple Intelligence; transcript and export "
                                             "still work on older versions."),
                              Style::caption2, true, card));
        layout->addWidget(card);
    }

    auto *quorinCard = new WorkspaceCard(std::nullopt, page);
    auto *quorin = new QCheckBox(QStringLiteral("Set up shared speech with quorinDesk (optional)"), quorinCard);
    quorin->setObjectName(QStringLiteral("quorinSetupSelected"));
    connect(quorin, &QCheckBox::toggled, this, [&settings](bool on) { settings.setQuorinSetupSelected(on); });
    quorinCard->addContent(quorin);
    quorinCard->addContent(text(QStringLiteral("quorinDesk can host speech recognition on this Mac. Vrell keeps its "
                                               "own speech engine until you approve a ready speech connection. This "
                                               "choice does not install or connect anything."),
                                Style::callout, true, quorinCard));
    // Built once per change of the toggle, so that an offer being checked
    // survives the other redraws.
    auto *quorinBox = new RebuiltBox([this](QVBoxLayout &rows, QWidget &box) { buildQuorinCard(rows, box); },
                                     quorinCard);
    quorinBox->setObjectName(QStringLiteral("quorinSetup"));
    connect(quorin, &QCheckBox::toggled, quorinBox, &RebuiltBox::rebuild);
    quorinCard->addContent(quorinBox);
    layout->addWidget(quorinCard);

    QPointer<QLabel> shownMessage(message);
    m_updates.push_back([this, &settings, shownMessage, finished, live, history, meetings, quorin] {
        if (!shownMessage)
            return;
        const bool multilingual = settings.recognitionMode() == RecognitionMode::Multilingual;
        shownMessage->setText(multilingual ? QStringLiteral("Multilingual recognition inserts your completed text "
                                                            "when you finish speaking. Live typing is available "
                                                            "with Fast recognition.")
                                           : QStringLiteral("Start with completed text or try live typing. You can "
                                                            "change this later from the menu bar."));
        finished->setChecked(multilingual || !settings.liveTyping());
        live->setChecked(!multilingual && settings.liveTyping());
        live->setEnabled(!multilingual);
        const QSignalBlocker historyBlocker(history);
        history->setChecked(settings.historyEnabled());
        if (meetings) {
            const QSignalBlocker meetingsBlocker(meetings);
            meetings->setChecked(settings.meetingNotesEnabled());
            meetings->setEnabled(!sessionInProgress(*m_arguments.dictation));
        }
        const QSignalBlocker quorinBlocker(quorin);
        quorin->setChecked(settings.quorinSetupSelected());
    });
    return page;
}

void OnboardingView::buildQuorinCard(QVBoxLayout &layout, QWidget &box)
{
    const SettingsStore &settings = m_arguments.dictation->settings();
    if (!settings.quorinSetupSelected())
        return;
    layout.addWidget(text(quorinSetupNote, Style::callout, true, &box));
    const bool installed = m_arguments.quorinDeskInstalled && m_arguments.quorinDeskInstalled();
    if (installed) {
        auto *open = new QPushButton(QStringLiteral("Open quorinDesk"), &box);
        open->setObjectName(QStringLiteral("openQuorinDesk"));
        connect(open, &QPushButton::clicked, this, &OnboardingView::openQuorinDesk);
        layout.addWidget(open, 0, Qt::AlignLeft);
    } else {
        QuorinDeskInstaller::Options options;
        options.openURL = m_arguments.openURL ? m_arguments.openURL : [](const QUrl &) { return false; };
        auto *installer = new QuorinDeskInstaller(std::move(options));
        const auto busy = [this] { return sessionInProgress(*m_arguments.dictation); };
        auto *offer = new QuorinDeskInstallerView(
            *installer, [busy] { return !busy(); },
            [this, busy] { return m_arguments.dictation->settings().quorinSetupSelected() && !busy(); }, &box);
        installer->setParent(offer);
        layout.addWidget(offer);
    }
    if (m_quorinOpenError) {
        auto *error = text(*m_quorinOpenError, Style::caption2, true, &box);
        error->setObjectName(QStringLiteral("quorinOpenError"));
        layout.addWidget(error);
    }
}

void OnboardingView::openQuorinDesk()
{
    const bool opened = m_arguments.quorinDeskInstalled && m_arguments.quorinDeskInstalled() && m_arguments.openURL
        && m_arguments.openURL(QuorinDeskInstallation::settingsURL());
    if (opened)
        m_quorinOpenError.reset();
    else
        m_quorinOpenError = quorinOpenFailure;
    if (auto *box = m_page ? m_page->findChild<RebuiltBox *>(QStringLiteral("quorinSetup")) : nullptr)
        box->rebuild();
}

QWidget *OnboardingView::buildIntegrations()
{
    auto *model = new AgentIntegrationsModel(m_arguments.makeInstaller);
    auto *page = new AgentIntegrationsPage(*model, true);
    model->setParent(page);
    connect(page, &AgentIntegrationsPage::busyChanged, this, [this](bool busy) {
        m_agentSetupBusy = busy;
        refresh();
    });
    return page;
}

QWidget *OnboardingView::buildTryIt()
{
    SettingsDictation &dictation = *m_arguments.dictation;
    auto *page = new QWidget;
    QVBoxLayout *layout = pageColumn(*page, 16);
    auto *message = heading(*layout, page, pageTitle(Step::tryIt), {});

    auto *readiness = new ShortcutReadinessView(
        dictation, *m_arguments.desktop,
        [this] {
            if (m_scratchpad)
                m_scratchpad->setFocusRequest(++m_scratchpadFocusRequest);
        },
        page);
    layout->addWidget(readiness);

    auto *column = new QVBoxLayout;
    column->setSpacing(12);
    m_scratchpad = new ScratchpadTextEditor(page);
    m_scratchpad->setObjectName(QStringLiteral("tryScratchpad"));
    m_scratchpad->setPlaceholder(QStringLiteral("Say something like “This is my first dictation with Velmora Vrell.”"));
    m_scratchpad->setAccessibleName(QStringLiteral("Try dictation here"));
    m_scratchpad->setFixedHeight(160);
    m_scratchpad->replaceText(m_setupText);
    connect(m_scratchpad, &ScratchpadTextEditor::textEdited, this, [this](const QString &edited) {
        m_setupText = edited;
        refresh();
    });
    // The field takes focus on arrival.
    m_scratchpad->setFocusRequest(++m_scratchpadFocusRequest);
    column->addWidget(m_scratchpad);
    m_tryOutcome = new RebuiltBox([this](QVBoxLayout &rows, QWidget &box) { buildTryOutcome(rows, box); }, page);
    column->addWidget(m_tryOutcome);
    layout->addLayout(column);
    layout->addWidget(new MenuBarGuide({}, page));

    QPointer<QLabel> shownMessage(message);
    QPointer<ShortcutReadinessView> shownReadiness(readiness);
    m_updates.push_back([shownMessage, shownReadiness, &dictation] {
        if (!shownMessage || !shownReadiness)
            return;
        shownMessage->setText(QStringLiteral("Hold ") + dictation.displayName(dictation.settings().hotkey())
                              + QStringLiteral(", say a sentence, then release. Your words should appear below."));
        shownReadiness->setVisible(!dictation.shortcutIsActive());
    });
    return page;
}

void OnboardingView::buildTryOutcome(QVBoxLayout &layout, QWidget &box)
{
    SettingsDictation &dictation = *m_arguments.dictation;
    const bool busy = sessionInProgress(dictation);
    const bool inserted = insertedDictation(m_recognizedDuringTry, dictation.lastTranscription(), m_setupText);
    if (inserted && !busy) {
        auto *done = new VelmoraLabel(QStringLiteral("Your words are here. You're ready to go."),
                                      PhosphorGlyph::checkCircle, PhosphorWeight::regular, &box);
        done->setObjectName(QStringLiteral("insertedLabel"));
        layout.addWidget(done);
    } else {
        layout.addWidget(new DictationSessionFeedback(dictation, *m_arguments.desktop, &box));
    }
    if (m_recognizedDuringTry && !inserted && !busy) {
        auto *row = new QHBoxLayout;
        row->addWidget(
            text(QStringLiteral("Dictation recognized. You can also copy it."), Style::caption2, true, &box));
        row->addStretch();
        auto *copy = new QPushButton(QStringLiteral("Copy text"), &box);
        copy->setObjectName(QStringLiteral("copyText"));
        connect(copy, &QPushButton::clicked, this, [&dictation] {
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(dictation.lastTranscription());
        });
        row->addWidget(copy);
        layout.addLayout(row);
    }
}

} // namespace vrell
