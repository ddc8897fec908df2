/*
 * Lays out a centred column of icon, title, pitch, next-step controls and footer, and shows the
 * step that fits the current state. The constructor creates the controls once and turns their
 * clicks into signals. It hides none of them, so refresh has to run before the panel shows the
 * right step. refresh only toggles visibility and can be called again whenever its inputs change.
 */
#include "MeetingWelcomePanel.h"

#include "MeetingViewParts.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraIcon.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vrell {
namespace {

QPushButton *largeProminent(const QString &title)
{
    auto *button = new QPushButton(title);
    VelmoraBrand::makeProminent(*button, VelmoraBrand::accent());
    button->setMinimumHeight(32);
    return button;
}

} // namespace

MeetingWelcomePanel::MeetingWelcomePanel(QWidget *parent)
    : QWidget(parent)
{
    using namespace MeetingViewParts;
    // The Base role is painted as the panel's background only because auto fill is on.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    // This stretch and the equal one at the end share the spare height, which centres the column
    // vertically.
    column->addStretch(1);
    auto *icon = new VelmoraIcon(PhosphorGlyph::notebook, PhosphorWeight::duotone, 46);
    icon->setSecondaryStyle();
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *title = plainLabel(QStringLiteral("Meeting notes, on your Mac"),
                               VelmoraBrand::systemFont(23, QFont::DemiBold));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    QLabel *pitch = secondaryLabel(QStringLiteral("A transcript to revisit. Decisions and next steps to keep.\nStay in "
                                                  "the conversation while Vrell takes notes privately."),
                                   VelmoraBrand::systemFont(14, QFont::Normal));
    pitch->setAlignment(Qt::AlignHCenter);
    pitch->setWordWrap(true);
    // A fixed width gives the wrapped text a definite line length, whatever the panel's width.
    pitch->setFixedWidth(420);
    column->addWidget(pitch, 0, Qt::AlignHCenter);

    m_setUp = largeProminent(QStringLiteral("Set up meeting notes"));
    connect(m_setUp, &QPushButton::clicked, this, &MeetingWelcomePanel::setUpRequested);
    column->addWidget(m_setUp, 0, Qt::AlignHCenter);
    m_prepare = largeProminent(QStringLiteral("Prepare the local model"));
    connect(m_prepare, &QPushButton::clicked, this, &MeetingWelcomePanel::prepareRequested);
    column->addWidget(m_prepare, 0, Qt::AlignHCenter);
    m_prepareCaption = secondaryLabel(QStringLiteral("Download once. Recognize speech on this Mac."),
                                      VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    column->addWidget(m_prepareCaption, 0, Qt::AlignHCenter);
    m_start = largeProminent(QStringLiteral("Start a meeting\u2026"));
    // clicked carries a checked flag that would fit startRequested's bool. The lambda drops it and
    // sends the real choice, false here and true for microphone only.
    connect(m_start, &QPushButton::clicked, this, [this] { emit startRequested(false); });
    column->addWidget(m_start, 0, Qt::AlignHCenter);
    m_microphoneOnly = MeetingViewParts::linkButton(QStringLiteral("Microphone only\u2026"));
    connect(m_microphoneOnly, &QPushButton::clicked, this, [this] { emit startRequested(true); });
    column->addWidget(m_microphoneOnly, 0, Qt::AlignHCenter);

    QLabel *footer = secondaryLabel(QStringLiteral("Every recording asks first. Nothing is captured beforehand."),
                                    VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    footer->setAlignment(Qt::AlignHCenter);
    column->addWidget(footer, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// The steps are tested in order, and each rules out the later ones. Notes off shows set up,
// whatever the model's state; notes on without a model shows prepare and its caption; with both in
// place the two start buttons appear, but only in the idle phase. In another phase no step is
// visible then.
void MeetingWelcomePanel::refresh(bool meetingNotesEnabled, bool modelReady, MeetingCoordinatorPhase phase)
{
    const bool setUp = !meetingNotesEnabled;
    const bool prepare = !setUp && !modelReady;
    const bool start = !setUp && !prepare && phase == MeetingCoordinatorPhase::idle;
    m_setUp->setVisible(setUp);
    m_prepare->setVisible(prepare);
    m_prepareCaption->setVisible(prepare);
    m_start->setVisible(start);
    m_microphoneOnly->setVisible(start);
}

} // namespace vrell
