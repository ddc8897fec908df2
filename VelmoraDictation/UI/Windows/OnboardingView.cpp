/*
 * Runs the first-run setup as a chain of steps between a fixed header and footer. showStep()
 * replaces the page, and refresh() then brings the footer, the page's callbacks and its rebuilt
 * boxes in line with a fresh Situation. State changes, settings changes and a timer that runs
 * while the view is shown all end in refresh(). Going forward passes through
 * performPrimaryAction(), advance() and enter(), with a wait for the agent installer around the
 * integrations step; going back calls showStep() directly. The same static functions decide the
 * primary button's look and whether its action may run.
 */
#include "OnboardingView.h"

#include "AgentIntegrations/AgentIntegrationOffer.h"
#include "OnboardingPageParts.h"
#include "Support/SettingsStore.h"
#include "UI/Brand/DefaultButton.h"
#include "UI/Brand/DictationActivity.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraVrellTitle.h"
#include "UI/Settings/SettingsDesktop.h"
#include "UI/Settings/SettingsDictation.h"
#include "UI/Settings/SettingsWidgets.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vrell {

using OnboardingPageParts::sessionInProgress;
using Style = VelmoraBrand::TextStyle;
using SettingsWidgets::text;

namespace {

// The footer's buttons are the large ones of the window.
constexpr int footerButtonHeight = 32;

} // namespace

QString OnboardingView::headerTitle(Step step)
{
    // Indexed by the numeric value of Step, so the order must match the enum. A missing entry
    // would compile and leave an empty title at the end.
    static const std::array<QString, stepCount> titles{
        QStringLiteral("Welcome"),      QStringLiteral("Microphone"),  QStringLiteral("Typing access"),
        QStringLiteral("Voice model"),  QStringLiteral("Preferences"), QStringLiteral("Agent integrations"),
        QStringLiteral("Try dictation")};
    return titles[static_cast<std::size_t>(step)];
}

QString OnboardingView::pageTitle(Step step)
{
    // Same order as Step; the empty entry belongs to the integrations step.
    static const std::array<QString, stepCount> titles{
        QStringLiteral("Make typing optional"),     QStringLiteral("Let Velmora Vrell hear you"),
        QStringLiteral("Put words at your cursor"), QStringLiteral("A voice model on your Mac"),
        QStringLiteral("Choose how words appear"),  QString(),
        QStringLiteral("Give your voice a try")};
    return titles[static_cast<std::size_t>(step)];
}

QString OnboardingView::counterText(Step step)
{
    // Steps count from zero and the user from one: Step::model is 3 and gives "Step 4 of 7".
    return QStringLiteral("Step ") + QString::number(static_cast<int>(step) + 1) + QStringLiteral(" of ")
        + QString::number(stepCount);
}

// Depends on nothing but the situation. Its branches must agree with performPrimaryAction(), or
// the button would promise something other than what it does.
QString OnboardingView::primaryActionTitle(const Situation &situation)
{
    const TranscriberState &state = situation.transcriberState;
    switch (situation.step) {
    case Step::welcome:
        return QStringLiteral("Get started");
    case Step::microphone:
        // Tested before the permission, which can still read as undecided while the request is
        // open.
        if (situation.microphoneRequestPending)
            return QStringLiteral("Requesting access…");
        if (situation.microphone == PermissionStatus::Granted)
            return QStringLiteral("Continue");
        if (situation.microphone == PermissionStatus::Denied)
            return QStringLiteral("Open System Settings");
        return QStringLiteral("Allow microphone");
    case Step::accessibility:
        if (situation.accessibility == PermissionStatus::Granted)
            return QStringLiteral("Continue");
        return situation.asksTypingConsent ? QStringLiteral("Allow typing") : QStringLiteral("Open System Settings");
    case Step::model:
        if (state.is<TranscriberState::Downloading>())
            return QStringLiteral("Downloading…");
        if (state.is<TranscriberState::Failed>())
            return QStringLiteral("Try again");
        // Loading alone does not mean that work is under way: without a running preparation the
        // button offers to start one.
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

// Used by refresh() to grey the button and by performPrimaryAction() to refuse the action, so both
// follow one rule.
bool OnboardingView::primaryActionDisabled(const Situation &situation)
{
    // These three block the button on every step, whatever the step itself would allow.
    if (situation.sessionInProgress || situation.microphoneRequestPending || situation.agentSetupBusy)
        return true;
    const TranscriberState &state = situation.transcriberState;
    // Offline, a model that is not ready can still be loaded if it was downloaded before. With
    // neither network nor download the button is disabled; once the model is ready, the network no
    // longer matters.
    if (situation.step == Step::model) {
        if (situation.preparingModel || state.is<TranscriberState::Downloading>())
            return true;
        // Nothing can be fetched.
        return !state.isReady() && !situation.isOnline && !situation.modelIsDownloaded;
    }
    if (situation.step == Step::tryIt) {
        // Setup can finish only with the shortcut, both permissions and the model in place, since
        // any of them may have changed after its own step was passed.
        return !(situation.shortcutIsActive && situation.microphone == PermissionStatus::Granted
                 && situation.accessibility == PermissionStatus::Granted && state.isReady());
    }
    return false;
}

bool OnboardingView::insertedDictation(bool recognizedDuringTry, const QString &lastTranscription,
                                       const QString &setupText)
{
    // The empty check matters because every string contains the empty one. Text around the words
    // is fine: "Well, hello there" holds "hello there", but one changed letter inside the words
    // breaks the match.
    return recognizedDuringTry && !lastTranscription.isEmpty() && setupText.contains(lastTranscription);
}

// The statuses are read through m_arguments, not the moved-from parameter. This works because
// m_arguments is declared before them and so is initialized first. Both dictation and desktop must
// be non-null here.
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
    column->setMaximumWidth(pageWidth);
    // The column takes the width first, up to its limit; the stretch the rest.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_pageLayout = new QVBoxLayout(column);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    // Kept left by a stretch rather than by alignment: an aligned column is
    // laid out narrower than the width its height was worked out for, and
    // its wrapped texts then overlap the blocks above them.
    contentLayout->addWidget(column, 1, Qt::AlignTop);
    contentLayout->addStretch(0);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    layout->addWidget(SettingsWidgets::divider(this));
    layout->addWidget(buildFooter());

    m_stepAnimation.setStartValue(0.0);
    m_stepAnimation.setEndValue(1.0);
    m_stepAnimation.setDuration(stepDuration);
    m_stepAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    // The effect is looked up on each tick because the page may have changed or may have none, as
    // with reduced motion.
    connect(&m_stepAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (auto *effect = m_page ? qobject_cast<QGraphicsOpacityEffect *>(m_page->graphicsEffect()) : nullptr)
            effect->setOpacity(value.toDouble());
    });
    // Removing the effect deletes it, so the page is painted directly again once the fade is over.
    connect(&m_stepAnimation, &QVariantAnimation::finished, this, [this] {
        if (m_page)
            m_page->setGraphicsEffect(nullptr);
    });

    // Only configured here; showEvent() starts the timer and hideEvent() stops it.
    m_poll.setInterval(pollInterval);
    connect(&m_poll, &QTimer::timeout, this, &OnboardingView::poll);

    // Seeded with what is already there, so that a transcription from before the setup is not
    // taken for a new one.
    m_seenTranscription = m_arguments.dictation->lastTranscription();
    m_initialTranscription = m_seenTranscription;
    m_isOnline = !m_arguments.isOnline || m_arguments.isOnline();
    // The transcription is examined first, so that refresh() already sees an updated
    // m_recognizedDuringTry.
    connect(m_arguments.dictation, &SettingsDictation::stateChanged, this, [this] {
        transcriptionChanged();
        refresh();
    });
    connect(&m_arguments.dictation->settings(), &SettingsStore::changed, this, &OnboardingView::refresh);
    // Comes last because it needs the page layout, the header's labels and the footer's buttons
    // built above.
    showStep(Step::welcome);
}

OnboardingView::~OnboardingView() = default;

OnboardingView::Situation OnboardingView::situation() const
{
    const SettingsDictation &dictation = *m_arguments.dictation;
    // Filled by position, so the order must match the fields of Situation. Page setup work and a
    // pending installer answer are merged into the one agentSetupBusy flag.
    return {m_step,
            m_micStatus,
            m_axStatus,
            m_microphoneRequestPending,
            dictation.transcriberState(),
            dictation.isPreparingModel(),
            dictation.modelIsDownloaded(),
            sessionInProgress(dictation),
            m_agentSetupBusy || m_askingInstaller,
            m_isOnline,
            dictation.shortcutIsActive(),
            m_arguments.desktop->asksTypingConsent()};
}

void OnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Whatever had focus before (the sign-in page) is gone: the view holds
    // it, so that Return reaches the primary button and Tab the page.
    if (QWidget *focused = window()->focusWidget(); !focused || !isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    // A stopped timer marks a first showing or a return after hiding. Only then is the baseline
    // taken again; a show event while polling leaves it alone.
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

bool OnboardingView::focusNextPrevChild(bool next)
{
    // Qt hands the focus of a control that hides or disables itself to the
    // next control, which may be outside the flow.
    if (QWidget *focused = QApplication::focusWidget();
        focused && focused != this && isAncestorOf(focused) && (!focused->isVisible() || !focused->isEnabled())) {
        // Reporting the move as done keeps Qt from looking further for a control to focus.
        keepFocus(*focused);
        return true;
    }
    orderTabStops();
    return QWidget::focusNextPrevChild(next);
}

void OnboardingView::keepFocus(QWidget &leaving)
{
    // Assigned either way, so a different control losing focus cancels an earlier promise to the
    // primary button. After "Allow microphone" is pressed from the keyboard, the disabled button
    // gets focus back through refresh().
    m_focusReturnsToPrimary = &leaving == m_primary;
    setFocus(Qt::OtherFocusReason);
}

void OnboardingView::orderTabStops()
{
    QList<QWidget *> stops;
    // The search is recursive, so controls in nested boxes count too. A widget with a focus proxy
    // hands focus on and is no stop of its own.
    for (QWidget *widget : m_page->findChildren<QWidget *>()) {
        if (widget->focusPolicy() != Qt::NoFocus && !widget->focusProxy())
            stops.append(widget);
    }
    stops.append(m_back);
    stops.append(m_primary);
    // Links neighbours in pairs: for field, Back and primary, it sets field to Back, then Back to
    // primary.
    for (qsizetype index = 1; index < stops.size(); ++index)
        QWidget::setTabOrder(stops[index - 1], stops[index]);
}

void OnboardingView::poll()
{
    // Asked afresh, so that access changed in the desktop's settings shows
    // within a tick.
    m_arguments.desktop->recheckPermissions();
    m_micStatus = m_arguments.desktop->microphoneStatus();
    m_axStatus = m_arguments.desktop->accessibilityStatus();
    m_isOnline = !m_arguments.isOnline || m_arguments.isOnline();
    refresh();
}

void OnboardingView::transcriptionChanged()
{
    const QString transcription = m_arguments.dictation->lastTranscription();
    // stateChanged also arrives for changes that leave the text alone, and those end here.
    if (transcription == m_seenTranscription)
        return;
    m_seenTranscription = transcription;
    // Only text that arrives on the try step and differs from the baseline set by enter() counts
    // as the user's trial.
    if (m_step == Step::tryIt && !transcription.isEmpty() && transcription != m_initialTranscription)
        m_recognizedDuringTry = true;
}

void OnboardingView::performPrimaryAction()
{
    // Checked again at the moment of the action, since this method is public and the state may
    // have moved on since the button was last refreshed.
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
            m_arguments.desktop->openSystemSettings(SystemSettingsPane::microphone);
        } else {
            // Set before the request goes out, so that a callback arriving at once would still
            // find the flag to clear and not have it set afterwards.
            m_microphoneRequestPending = true;
            refresh();
            // The answer may come after the view is destroyed; the guarded pointer then reads null
            // and the callback does nothing.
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
        else if (m_arguments.desktop->asksTypingConsent())
            m_arguments.desktop->requestTypingAccess();
        else
            m_arguments.desktop->openSystemSettings(SystemSettingsPane::accessibility);
        return;
    case Step::model:
        if (dictation.transcriberState().isReady())
            advance();
        else
            SettingsWidgets::start(dictation.prepareModel());
        return;
    case Step::integrations:
        // A failure leaves the offer to come back next time; the setup goes on.
        waitForInstaller();
        // The step moves on only in the callback. The waiting flag is cleared first, so the next
        // page does not open with a disabled footer.
        AgentIntegrationOffer::dismiss(m_arguments.makeInstaller, *this, [this] {
            m_askingInstaller = false;
            advance();
        });
        return;
    case Step::tryIt:
        // Calling an empty std::function would throw.
        if (m_arguments.onFinished)
            m_arguments.onFinished();
        return;
    }
}

void OnboardingView::advance()
{
    // There is no step after this one, so the addition below would leave the enum's range.
    if (m_step == Step::tryIt)
        return;
    const auto next = static_cast<Step>(static_cast<int>(m_step) + 1);
    if (next != Step::integrations) {
        enter(next);
        return;
    }
    // An installer that cannot answer shows the integrations.
    waitForInstaller();
    AgentIntegrationOffer::askWhetherDismissed(m_arguments.makeInstaller, *this, [this](bool dismissed) {
        m_askingInstaller = false;
        // A dismissed offer skips a page: preferences lead straight to the try step.
        enter(dismissed ? Step::tryIt : Step::integrations);
    });
}

void OnboardingView::waitForInstaller()
{
    m_askingInstaller = true;
    refresh();
}

void OnboardingView::enter(Step next)
{
    // The baseline and the flag are reset before the page is built, so words from an earlier try
    // do not count. retreat() bypasses this safely for the state, as it can never land on the last
    // step.
    if (next == Step::tryIt) {
        m_initialTranscription = m_arguments.dictation->lastTranscription();
        m_recognizedDuringTry = false;
        m_arguments.dictation->startListening();
    }
    showStep(next);
}

void OnboardingView::retreat()
{
    const Situation current = situation();
    // Without the first test, stepping back from welcome, which is 0, would give -1.
    if (m_step == Step::welcome || current.sessionInProgress || current.agentSetupBusy)
        return;
    showStep(static_cast<Step>(static_cast<int>(m_step) - 1));
}

void OnboardingView::showStep(Step step)
{
    // Set before anything else, because the refresh() at the end reads m_step through situation().
    m_step = step;
    // Both lists refer to the page being left and must be empty before buildPage() fills them for
    // the new one.
    m_boxes.clear();
    m_updates.clear();
    // No outcome code is -1, so the first refresh of the try page always builds its outcome box.
    m_shownOutcome = -1;
    if (m_page) {
        m_pageLayout->removeWidget(m_page);
        // Hidden first, so that focus in it stays in the flow.
        m_page->hide();
        // Deletion waits for the event loop, so a handler of a control on the old page can still
        // return.
        m_page->deleteLater();
    }
    // A page being left must not keep the footer disabled.
    m_agentSetupBusy = false;
    m_page = buildPage(step);
    m_pageLayout->addWidget(m_page);
    // Shown now rather than on the layout's next turn, so the page's state is
    // complete as soon as the step changes.
    m_page->show();
    // A fade left from the previous step would otherwise go on and act on the new page.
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
    // An update must not change the step, as showStep() clears the list being walked here.
    for (const auto &update : m_updates)
        update();
    for (const auto &box : m_boxes) {
        if (box)
            box->rebuild();
    }
    // Focus goes back only while the view itself still holds it, so a control the user has since
    // moved to is not robbed.
    if (m_focusReturnsToPrimary && hasFocus() && m_primary->isEnabled()) {
        m_focusReturnsToPrimary = false;
        m_primary->setFocus(Qt::OtherFocusReason);
    }
    if (m_tryOutcome) {
        const bool inserted = insertedDictation(m_recognizedDuringTry, m_arguments.dictation->lastTranscription(),
                                                m_setupText);
        // 0 shows session feedback, 1 the success line and 2 feedback with the copy offer. A
        // recognized text missing from the field gives 2, but 0 while a session runs.
        const int outcome = current.sessionInProgress ? 0 : inserted ? 1 : m_recognizedDuringTry ? 2 : 0;
        if (outcome != m_shownOutcome) {
            m_shownOutcome = outcome;
            m_tryOutcome->rebuild();
        }
    }
    // Done after the rebuilds, which may have replaced controls in the page.
    orderTabStops();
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
    // Both labels start empty; showStep() fills them.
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
    m_back->setMinimumHeight(footerButtonHeight);
    connect(m_back, &QPushButton::clicked, this, &OnboardingView::retreat);
    row->addWidget(m_back);
    row->addStretch();
    m_activity = new DictationActivity(footer);
    m_activity->setReduceMotion(m_arguments.reduceMotion);
    row->addWidget(m_activity);
    m_primary = new QPushButton(footer);
    m_primary->setObjectName(QStringLiteral("primary"));
    m_primary->setMinimumHeight(footerButtonHeight);
    // The step's way forward, filled in the brand's violet as the sign-in
    // page's is.
    VelmoraBrand::makeProminent(*m_primary, VelmoraBrand::accent());
    makeDefaultButton(*this, *m_primary);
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

// Boxes added here are rebuilt on every refresh until showStep() clears the list.
void OnboardingView::follow(QVBoxLayout &layout, RebuiltBox *box)
{
    layout.addWidget(box);
    m_boxes.emplace_back(box);
}

} // namespace vrell
