/*
 * Shows the live coach inside the meeting window: a header with its buttons over a body that has
 * one of three forms, unavailable, running or idle. The widgets are built once; after that,
 * refresh() rereads the coach on each change signal and sets texts and visibility. Start and Stop
 * go out through the callbacks given at construction and change nothing here themselves, so the
 * panel follows only when the coach reports its new state. The header exists in two arrangements
 * with their own buttons, which is why refresh() updates both sets.
 */
#include "MeetingCoachView.h"

#include "FirstFittingStack.h"
#include "MeetingCoach/LiveMeetingCoach.h"
#include "MeetingViewParts.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {

namespace {

QString joinedTitles(const QStringList &titles)
{
    return titles.join(QStringLiteral(" · "));
}

// Lets a long text break over several lines and returns the same label, so that creating and
// wrapping fit in one expression.
QLabel *wrapping(QLabel *label)
{
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

} // namespace

MeetingCoachView::MeetingCoachView(LiveMeetingCoach &coach, std::function<void()> start, std::function<void()> stop,
                                   MeetingCoachGuidanceSheet::FileChooser chooser, QWidget *parent)
    : QWidget(parent)
    , m_coach(coach)
    , m_start(std::move(start))
    , m_stop(std::move(stop))
    , m_chooser(std::move(chooser))
{
    setObjectName(QStringLiteral("meetingCoachPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(10);
    m_header = new FirstFittingStack;
    // The order matters: arrangement 0, the single row, must fill m_controls[0], and arrangement
    // 1, the stacked one, m_controls[1]. shownArrangement() uses the header's index directly to
    // look up the controls.
    m_header->addArrangement(buildArrangement(true, m_controls[0]));
    m_header->addArrangement(buildArrangement(false, m_controls[1]));
    column->addWidget(m_header);
    column->addWidget(buildBody());

    connect(&m_coach, &MeetingCoachController::changed, this, &MeetingCoachView::refresh);
    refresh();
}

// Builds one complete header, side by side when `row` is true and stacked otherwise, and hands its
// label and buttons back through `controls`. Widgets cannot sit in two layouts at once, so each
// arrangement gets its own.
QWidget *MeetingCoachView::buildArrangement(bool row, Controls &controls)
{
    auto *heading = new QWidget;
    auto *headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->setSpacing(8);
    headingRow->addWidget(
        MeetingViewParts::plainLabel(tr("Local AI coach"), VelmoraBrand::systemFont(13, QFont::DemiBold)));
    controls.live = MeetingViewParts::secondaryLabel(QString(), VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    headingRow->addWidget(controls.live);
    // Fixed width holds the heading at its size hint, as is done for the buttons below, so spare
    // room in the row goes to the stretch between them.
    heading->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    auto *buttons = new QWidget;
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    controls.guidance = new QPushButton(tr("Guidance…"));
    controls.stop = new QPushButton(tr("Stop coach"));
    controls.start = new QPushButton(tr("Start coach"));
    for (QPushButton *button : {controls.guidance, controls.stop, controls.start}) {
        button->setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
        buttonRow->addWidget(button);
    }
    buttons->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    connect(controls.guidance, &QPushButton::clicked, this, &MeetingCoachView::showGuidance);
    connect(controls.stop, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a panel built without a callback simply
        // ignores the click.
        if (m_stop)
            m_stop();
    });
    connect(controls.start, &QPushButton::clicked, this, [this] {
        if (m_start)
            m_start();
    });

    auto *arrangement = new QWidget;
    if (row) {
        auto *layout = new QHBoxLayout(arrangement);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(heading);
        layout->addSpacing(8);
        layout->addStretch(1);
        layout->addWidget(buttons);
    } else {
        auto *layout = new QVBoxLayout(arrangement);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(heading, 0, Qt::AlignLeft);
        layout->addWidget(buttons, 0, Qt::AlignLeft);
    }
    return arrangement;
}

// Stacks the three forms in one column, all empty; refresh() fills them and leaves one visible.
QWidget *MeetingCoachView::buildBody()
{
    using namespace MeetingViewParts;
    const QFont callout = VelmoraBrand::font(VelmoraBrand::TextStyle::callout);
    const QFont caption = VelmoraBrand::font(VelmoraBrand::TextStyle::caption2);
    auto *body = new QWidget;
    auto *forms = new QVBoxLayout(body);
    forms->setContentsMargins(0, 0, 0, 0);

    m_unavailable = wrapping(secondaryLabel(QString(), callout));
    forms->addWidget(m_unavailable);

    m_running = new QWidget;
    auto *running = new QVBoxLayout(m_running);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(10);
    m_suggestion = wrapping(plainLabel(QString(), VelmoraBrand::systemFont(14, QFont::Normal)));
    m_suggestion->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    running->addWidget(m_suggestion);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(7);
    m_generating = spinner(24);
    m_generating->setContentsMargins(0, 1, 0, 0);
    statusRow->addWidget(m_generating, 0, Qt::AlignTop);
    m_status = wrapping(secondaryLabel(QString(), caption));
    statusRow->addWidget(m_status, 1, Qt::AlignTop);
    running->addLayout(statusRow);
    m_sources = wrapping(secondaryLabel(QString(), caption));
    running->addWidget(m_sources);
    forms->addWidget(m_running);

    m_idle = wrapping(secondaryLabel(QString(), callout));
    forms->addWidget(m_idle);
    return body;
}

void MeetingCoachView::refresh()
{
    const bool isRunning = m_coach.isRunning();
    const std::optional<QString> unavailable = m_coach.unavailableMessage();
    // Both arrangements are updated, not just the one on show, so that a switch between them on
    // resizing needs no further refresh.
    for (const Controls &controls : m_controls) {
        controls.live->setText(isRunning ? tr("Live · On this Mac") : tr("On this Mac"));
        controls.stop->setVisible(isRunning);
        controls.start->setVisible(!isRunning);
        // Start stays visible but disabled while there is a reason the coach cannot run; the body
        // gives that reason.
        controls.start->setEnabled(!unavailable);
    }

    // Unavailability is tested first and wins over running. Should both hold, the body shows the
    // reason while the header, which goes by isRunning alone, still offers Stop.
    if (unavailable) {
        m_form = BodyForm::unavailable;
        m_unavailable->setText(*unavailable);
    } else if (isRunning) {
        m_form = BodyForm::running;
        const std::optional<QString> suggestion = m_coach.suggestion();
        // An empty suggestion counts as none, so the label is hidden instead of leaving a blank
        // line above the status.
        const bool hasSuggestion = suggestion && !suggestion->isEmpty();
        m_suggestion->setVisible(hasSuggestion);
        m_suggestion->setText(hasSuggestion ? *suggestion : QString());
        MeetingViewParts::limitLines(*m_suggestion, 4);
        m_suggestion->setAccessibleName(hasSuggestion ? tr("Coach suggestion: ") + *suggestion : QString());

        const bool generating = m_coach.isGenerating();
        m_generating->setVisible(generating);
        const std::optional<QString> message = m_coach.message();
        // A message from the coach comes before the standard texts. The spinner goes by
        // isGenerating() alone, so it can turn beside such a message.
        m_status->setText(message ? *message
                                  : (generating ? QStringLiteral("Considering the conversation…")
                                                : QStringLiteral("Waiting for the next transcript lines…")));

        const QStringList titles = m_coach.sourceTitles();
        m_sources->setVisible(!titles.isEmpty());
        // Titles "Pricing" and "faq.md" give "Context: Pricing · faq.md" here, and one title per
        // line in the tooltip, which carries the full list even where the label is held to two
        // lines.
        m_sources->setText(titles.isEmpty() ? QString() : tr("Context: ") + joinedTitles(titles));
        MeetingViewParts::limitLines(*m_sources, 2);
        m_sources->setToolTip(MeetingViewParts::plainToolTip(titles.join(QLatin1Char('\n'))));
    } else {
        m_form = BodyForm::idle;
        m_idle->setText(m_coach.message().value_or(QStringLiteral(
            "Get a short suggestion as the conversation develops, using your guidance and reference notes.")));
    }
    // Each branch above sets m_form, so exactly one form shows. The hidden ones keep their old
    // texts, which does no harm because a form's branch rewrites them before it is shown again.
    m_unavailable->setVisible(m_form == BodyForm::unavailable);
    m_running->setVisible(m_form == BodyForm::running);
    m_idle->setVisible(m_form == BodyForm::idle);
}

void MeetingCoachView::showGuidance()
{
    // The open sheet is kept to one; m_chooser stays a member so that every later opening can use
    // it too.
    if (m_sheet)
        return;
    m_sheet = MeetingCoachGuidanceSheet::present(m_coach, m_chooser, this);
}

int MeetingCoachView::shownArrangement() const
{
    // A stack without a current page would report -1, which must not be used as an index into
    // m_controls.
    return std::max(0, m_header->currentIndex());
}

QLabel *MeetingCoachView::liveLabel() const
{
    return m_controls[shownArrangement()].live;
}

QPushButton *MeetingCoachView::guidanceButton() const
{
    // The answer depends on the arrangement showing now, so ask again after a resize instead of
    // keeping the pointer; the same goes for the other accessors.
    return m_controls[shownArrangement()].guidance;
}

QPushButton *MeetingCoachView::startButton() const
{
    return m_controls[shownArrangement()].start;
}

QPushButton *MeetingCoachView::stopButton() const
{
    return m_controls[shownArrangement()].stop;
}

void MeetingCoachView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The colour is taken from the palette at each paint, so nothing stored has to be updated when
    // the palette changes.
    painter.fillRect(rect(), VelmoraBrand::surface(palette()));
}

} // namespace vrell
