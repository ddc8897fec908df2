/*
 * Draws the agent setup page from an AgentIntegrationsModel and passes the user's choices back to
 * it. buildContent() creates the fixed widgets and one row per platform; showModel() then updates
 * them at construction and on each changed signal, and ends by rebuilding the list of removable
 * setups. Clicks call the model and do not alter the page themselves, so a result becomes visible
 * only through the next changed signal. Removal first passes through a confirmation box, whose
 * finished signal decides whether the model is called.
 */
#include "AgentIntegrationsPage.h"

#include "AgentIntegrations/AgentIntegrationsModel.h"
#include "AgentPlatformRow.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/Brand/WorkspaceCard.h"
#include "UI/Brand/WorkspaceHeader.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vrell {
namespace {

const QColor failureRed(0xFF, 0x3B, 0x30);

QLabel *secondaryNote(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    VelmoraBrand::makeSecondary(*label);
    return label;
}

} // namespace

// The content is built without a parent; the layout or the scroll area takes ownership of it.
// model is held by reference.
AgentIntegrationsPage::AgentIntegrationsPage(AgentIntegrationsModel &model, bool onboarding, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *content = buildContent(onboarding);
    if (onboarding) {
        layout->addWidget(content);
    } else {
        // The frame takes the whole width; the content keeps to the leading
        // side up to its limit. An aligned item would get only its size hint,
        // which leaves wrapped text without the height its width needs.
        auto *frame = new QWidget;
        auto *frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(16, 16, 16, 16);
        // In a frame 1000 wide the margins leave 968: the content takes 760 and the stretch the
        // other 208. Without that stretch the spare width would be split between both sides and
        // the content would sit in the middle.
        content->setMaximumWidth(760);
        auto *leading = new QHBoxLayout;
        leading->addWidget(content, 1);
        leading->addStretch(0);
        frameLayout->addLayout(leading);
        frameLayout->addStretch(1);
        auto *scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // With the bar always present, content that grows past the view does not narrow the
        // viewport and wrap the texts anew.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setWidget(frame);
        layout->addWidget(scroll);
    }
    connect(&m_model, &AgentIntegrationsModel::changed, this, &AgentIntegrationsPage::showModel);
    // Only passes the signal on. The page's own buttons follow the busy flag when showModel()
    // runs, which is on changed.
    connect(&m_model, &AgentIntegrationsModel::busyChanged, this, &AgentIntegrationsPage::busyChanged);
    showModel();
}

// Fills the widget members that showModel() and updateManaged() use without a null check, so it
// must run before either of them.
QWidget *AgentIntegrationsPage::buildContent(bool onboarding)
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    stack->addWidget(new WorkspaceHeader(
        QStringLiteral("Use Velmora in your agents"),
        QStringLiteral("Summarize chats, prepare follow-ups, and work with your records."), content));

    auto *optional = new QHBoxLayout;
    optional->setSpacing(8);
    optional->addWidget(new VelmoraLabel(QStringLiteral("Optional setup"), PhosphorGlyph::slidersHorizontal,
                                         PhosphorWeight::regular, content));
    optional->addWidget(secondaryNote(QStringLiteral("\u00b7"), content));
    optional->addWidget(secondaryNote(QStringLiteral("Choose the agents you use."), content), 1);
    stack->addLayout(optional);

    auto *card = new WorkspaceCard(std::nullopt, content);
    for (AgentPlatform platform : allAgentPlatforms) {
        auto *row = new AgentPlatformRow(platform, m_model, card);
        m_rows.emplace(platform, row);
        card->addContent(row);
        // Dividers go between rows only: three platforms would get two. The comparison relies on
        // each platform being listed once.
        if (platform != allAgentPlatforms.back())
            card->addContent(VelmoraBrand::divider(card));
    }
    stack->addWidget(card);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_primary = new QPushButton(content);
    m_primary->setAutoDefault(false);
    VelmoraBrand::makeProminent(*m_primary, VelmoraBrand::accent());
    connect(m_primary, &QPushButton::clicked, this, [this] { m_model.installSelected(); });
    m_progress = new QProgressBar(content);
    // An empty range from 0 to 0 makes the bar show activity without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(64, 8);
    m_progress->setAccessibleName(QStringLiteral("Checking agent setup"));
    m_refresh = new QPushButton(QStringLiteral("Refresh"), content);
    m_refresh->setAutoDefault(false);
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_model.refresh(); });
    actions->addWidget(m_primary);
    actions->addWidget(m_progress);
    actions->addWidget(m_refresh);
    actions->addStretch(1);
    stack->addLayout(actions);

    m_message = new QLabel(content);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    // Lets the user select and copy the message, for instance an error.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(m_message);

    stack->addWidget(secondaryNote(QStringLiteral("Setup adds tools and skills on this Mac. Sign in to Velmora inside "
                                                  "each agent; your workspace permissions apply."),
                                   content));

    // Two separate conditions show the list: updateManaged() hides this whole section when nothing
    // is managed, and the toggle opens the list inside it.
    m_managed = new QWidget(content);
    auto *managedLayout = new QVBoxLayout(m_managed);
    managedLayout->setContentsMargins(0, 0, 0, 0);
    m_managedToggle = new QToolButton(m_managed);
    m_managedToggle->setText(QStringLiteral("Manage installed integrations"));
    m_managedToggle->setCheckable(true);
    m_managedToggle->setAutoRaise(true);
    m_managedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_managedToggle->setArrowType(Qt::RightArrow);
    m_managedToggle->setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::callout));
    m_managedList = new QWidget(m_managed);
    auto *listLayout = new QVBoxLayout(m_managedList);
    listLayout->setContentsMargins(0, 8, 0, 0);
    listLayout->setSpacing(12);
    listLayout->addWidget(secondaryNote(
        QStringLiteral("Shared by Velmora apps on this Mac. Removing setup keeps your account and workspace data."),
        m_managedList));
    // The rows get a layout of their own, so updateManaged() can empty it without removing the
    // note above.
    m_managedRows = new QVBoxLayout;
    m_managedRows->setSpacing(12);
    listLayout->addLayout(m_managedRows);
    m_managedList->setVisible(false);
    // The open state lives in the toggle, which is not rebuilt, so the list stays open when the
    // model changes.
    connect(m_managedToggle, &QToolButton::toggled, this, [this](bool open) {
        m_managedToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_managedList->setVisible(open);
    });
    managedLayout->addWidget(m_managedToggle, 0, Qt::AlignLeft);
    managedLayout->addWidget(m_managedList);
    stack->addWidget(m_managed);

    if (onboarding)
        stack->addWidget(secondaryNote(
            QStringLiteral(
                "Continue whenever you\u2019re ready. Find this later in Settings \u2192 Agent integrations."),
            content));
    return content;
}

// Runs each time the page is shown, not just the first time, so the model is asked again when the
// user returns. The answer arrives through changed.
void AgentIntegrationsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model.refresh();
}

void AgentIntegrationsPage::showModel()
{
    const bool busy = m_model.busy();
    for (const auto &[platform, row] : m_rows)
        row->showStatus();
    m_primary->setText(busy ? QStringLiteral("Working\u2026") : m_model.actionTitle());
    // Needs at least one selected platform that can be acted on; a selection without any leaves
    // the button disabled.
    m_primary->setEnabled(!busy && !m_model.actionableSelection().empty());
    m_progress->setVisible(busy);
    m_refresh->setEnabled(!busy);

    m_message->setVisible(m_model.message().has_value());
    m_message->setText(m_model.message().value_or(QString()));
    QPalette palette = m_message->palette();
    // The same label carries errors and ordinary messages, so the colour is set on every pass and
    // not just for an error.
    palette.setColor(QPalette::WindowText, m_model.messageIsError() ? failureRed : VelmoraBrand::primary(palette));
    m_message->setPalette(palette);
    updateManaged();
}

// Throws away all rows and builds them again from the statuses. The old Remove buttons are deleted
// on the spot, so this must not run inside the click handler of one of them; confirmRemoval()
// keeps to that, as its box opens without blocking and the model is called later.
void AgentIntegrationsPage::updateManaged()
{
    while (QLayoutItem *item = m_managedRows->takeAt(0)) {
        if (QLayout *line = item->layout()) {
            // takeAt() hands the item to the caller, and deleting a layout does not delete the
            // widgets it arranged, so each widget is deleted first. The stretch has no widget, and
            // deleting a null pointer does nothing.
            while (QLayoutItem *part = line->takeAt(0)) {
                delete part->widget();
                delete part;
            }
        }
        delete item;
    }
    // The stored pointers refer to buttons deleted just above; removeButton() must not return
    // them.
    m_removeButtons.clear();
    bool anyManaged = false;
    for (const AgentIntegrationStatus &status : m_model.statuses()) {
        if (!status.managed)
            continue;
        anyManaged = true;
        const AgentPlatform platform = status.platform;
        auto *line = new QHBoxLayout;
        line->setSpacing(12);
        auto *name = new QLabel(displayName(platform), m_managedList);
        name->setTextFormat(Qt::PlainText);
        auto *remove = new QPushButton(QStringLiteral("Remove\u2026"), m_managedList);
        remove->setAutoDefault(false);
        remove->setAccessibleName(QStringLiteral("Remove Velmora from ") + displayName(platform));
        // In these two states the setup stays listed but cannot be removed from here.
        remove->setEnabled(!m_model.busy() && status.state != AgentIntegrationState::reviewSetup
                           && status.state != AgentIntegrationState::newerInstalled);
        // The platform is captured by value, as the status reference ends with the loop and the
        // click comes later.
        connect(remove, &QPushButton::clicked, this, [this, platform] { confirmRemoval(platform); });
        line->addWidget(name);
        line->addStretch(1);
        line->addWidget(remove);
        m_managedRows->addLayout(line);
        m_removeButtons.emplace(platform, remove);
    }
    m_managed->setVisible(anyManaged);
}

// Returns null for a platform that has no managed setup at present. The pointer is valid only
// until the next updateManaged().
QPushButton *AgentIntegrationsPage::removeButton(AgentPlatform platform) const
{
    const auto found = m_removeButtons.find(platform);
    return found == m_removeButtons.end() ? nullptr : found->second;
}

DestructiveConfirmation *AgentIntegrationsPage::makeRemovalConfirmation(AgentPlatform platform, QWidget *parent)
{
    return new DestructiveConfirmation(
        QStringLiteral("Remove the Velmora integration?"),
        QStringLiteral("Removes Velmora-managed tools and skills for this agent across Velmora apps "
                       "on this Mac. Sign-in is managed separately in the agent."),
        QStringLiteral("Remove from ") + displayName(platform), parent);
}

// Returns as soon as the box is open; the decision is handled in the lambda. The box deletes
// itself after closing but still exists while finished is delivered, so confirmed() can be read
// there. m_confirmation is cleared at that point so that it does not outlive the box.
void AgentIntegrationsPage::confirmRemoval(AgentPlatform platform)
{
    DestructiveConfirmation *box = makeRemovalConfirmation(platform, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, platform] {
        if (box->confirmed())
            m_model.remove(platform);
        m_confirmation = nullptr;
    });
    m_confirmation = box;
    box->open();
}

} // namespace vrell
