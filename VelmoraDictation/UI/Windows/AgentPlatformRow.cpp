/*
 * Presents one agent as a row with a check box, a status badge, detail and version lines, and
 * steps that can be unfolded. showStatus() reads the platform's status from the model and updates
 * all of these, handing over to showBadge() and showSteps(). It runs once at the end of the
 * constructor and afterwards whenever the owner calls it, as the row does not listen to the model
 * itself. In the other direction only the check box writes to the model.
 */
#include "AgentPlatformRow.h"

#include "AgentIntegrations/AgentIntegrationsModel.h"
#include "AgentPlatformLogo.h"
#include "UI/Brand/MnemonicText.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/VelmoraLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vrell {
namespace {

const QColor badgeGreen(0x34, 0xC7, 0x59);
const QColor badgeOrange(0xFF, 0x95, 0x00);

// The logo on a rounded 32-point tile in the quaternary colour.
class LogoTile final : public QWidget {
public:
    LogoTile(AgentPlatform platform, QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(32, 32);
        auto *layout = new QHBoxLayout(this);
        // The margins leave 32 - 2 * 4 = 24, exactly the side of the logo.
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(new AgentPlatformLogo(platform, this), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        VelmoraBrand::paintFrame(painter, rect(), 8, VelmoraBrand::quaternary(palette()), Qt::transparent, 0);
    }
};

// A capsule tinted with the badge colour behind the badge's label.
class Badge final : public QWidget {
public:
    explicit Badge(QWidget *parent)
        : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 4, 8, 4);
    }

    // Builds a new label on each call instead of changing the old one. A call replaces text, glyph
    // and colour together, so the badge never mixes two states.
    void display(const QString &text, PhosphorGlyph glyph, const QColor &colour)
    {
        m_colour = colour;
        while (QLayoutItem *item = layout()->takeAt(0)) {
            // Taking the item out of the layout does not delete its widget, so both are deleted
            // here; otherwise the old label would stay visible under the new one.
            delete item->widget();
            delete item;
        }
        auto *label = new VelmoraLabel(text, glyph, PhosphorWeight::regular, this);
        label->icon()->setTint(colour);
        for (QLabel *child : label->findChildren<QLabel *>()) {
            child->setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
            child->setWordWrap(true);
            QPalette palette = child->palette();
            palette.setColor(QPalette::WindowText, colour);
            child->setPalette(palette);
        }
        layout()->addWidget(label);
        setAccessibleName(text);
        // The background is painted from m_colour, and changing that field alone would not cause a
        // repaint.
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor fill = m_colour;
        fill.setAlphaF(0.08);
        // A radius of half the height makes the ends semicircles: a badge 24 high gets a radius of
        // 12. Wrapped text raises the badge and the radius with it.
        VelmoraBrand::paintFrame(painter, rect(), height() / 2.0, fill, Qt::transparent, 0);
    }

private:
    QColor m_colour;
};

QLabel *wrappingLabel(VelmoraBrand::TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(VelmoraBrand::font(style));
    VelmoraBrand::makeSecondary(*label);
    return label;
}

// The switch has no default case, so a compiler can warn when a platform is added without a text.
// The empty string after it covers a value outside the enumerators.
QString instruction(AgentPlatform platform)
{
    switch (platform) {
    case AgentPlatform::claudeCode:
        return QStringLiteral("Open Claude Code and use /mcp to sign in to Velmora.");
    case AgentPlatform::codex:
        return QStringLiteral("Run codex mcp login velmora to sign in, then start a new Codex session.");
    case AgentPlatform::cursor:
        return QStringLiteral("Open Cursor Settings \u2192 Tools & MCP and connect Velmora.");
    }
    return {};
}

} // namespace

// m_stepsLayout is constructed on m_steps, and members are initialised in the order the class
// declares them, so m_steps must be declared first.
AgentPlatformRow::AgentPlatformRow(AgentPlatform platform, AgentIntegrationsModel &model, QWidget *parent)
    : QWidget(parent)
    , m_platform(platform)
    , m_model(model)
    , m_checkBox(new QCheckBox(MnemonicText::literal(displayName(platform)), this))
    , m_badge(new Badge(this))
    , m_detail(wrappingLabel(VelmoraBrand::TextStyle::callout, this))
    , m_version(wrappingLabel(VelmoraBrand::TextStyle::caption2, this))
    , m_stepsToggle(new QToolButton(this))
    , m_steps(new QWidget(this))
    , m_stepsLayout(new QVBoxLayout(m_steps))
{
    m_checkBox->setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::headline));
    m_checkBox->setToolTip(displayName(platform));
    m_checkBox->setObjectName(QStringLiteral("select-") + rawValue(platform));
    // The agent's name titles its row: it reads alike whether or not it can
    // be chosen now, which the box and the badge tell.
    VelmoraBrand::deriveRole(*m_checkBox, QPalette::WindowText, [](const QPalette &inherited) {
        return inherited.color(QPalette::Active, QPalette::WindowText);
    });
    connect(m_checkBox, &QCheckBox::toggled, this, [this](bool on) { m_model.setSelected(m_platform, on); });

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new LogoTile(platform, this));
    top->addWidget(m_checkBox);
    top->addStretch(1);
    top->addWidget(m_badge);

    m_stepsToggle->setCheckable(true);
    m_stepsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_stepsToggle->setArrowType(Qt::RightArrow);
    m_stepsToggle->setAutoRaise(true);
    m_stepsToggle->setFont(VelmoraBrand::font(VelmoraBrand::TextStyle::caption2));
    m_stepsLayout->setContentsMargins(0, 4, 0, 0);
    m_stepsLayout->setSpacing(8);
    m_steps->setVisible(false);
    // Opening and closing only changes visibility; the step texts are kept up to date by
    // showStatus() even while folded.
    connect(m_stepsToggle, &QToolButton::toggled, this, [this](bool open) {
        m_stepsToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_steps->setVisible(open);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addLayout(top);
    layout->addWidget(m_detail);
    layout->addWidget(m_version);
    layout->addWidget(m_stepsToggle, 0, Qt::AlignLeft);
    layout->addWidget(m_steps);
    // Comes last because it uses all the widgets and must find the steps in a layout.
    showStatus();
}

// Visibility is set for both cases first, then a missing status returns early. The texts of an
// earlier status may remain in the labels after that, but these are hidden.
void AgentPlatformRow::showStatus()
{
    // The cast holds because the constructor always stores a Badge in m_badge.
    auto *badge = static_cast<Badge *>(m_badge);
    const std::optional<AgentIntegrationStatus> status = m_model.status(m_platform);
    // setChecked() would otherwise emit toggled, and redrawing the row would write the selection
    // back to the model. The block lasts until the function returns.
    const QSignalBlocker blocker(m_checkBox);
    m_checkBox->setChecked(m_model.selected().contains(m_platform));
    // Ticked and enabled are independent: a selected platform keeps its tick while the model is
    // busy, but cannot be changed.
    m_checkBox->setEnabled(!m_model.busy() && status && AgentIntegrationsModel::isActionable(status->state));
    m_detail->setVisible(status.has_value());
    m_version->setVisible(status && status->installedVersion);
    m_stepsToggle->setVisible(status.has_value());
    // Follows the toggle, so steps the user has opened stay open over a status update and come
    // back after a spell without a status.
    m_steps->setVisible(status && m_stepsToggle->isChecked());
    const QColor secondary = VelmoraBrand::secondary(palette());
    if (!status) {
        m_badgeText = QStringLiteral("Checking\u2026");
        badge->display(m_badgeText, PhosphorGlyph::circle, secondary);
        return;
    }
    using State = AgentIntegrationState;
    switch (status->state) {
    case State::notSetUp:
        showBadge(QStringLiteral("Not set up"), PhosphorGlyph::circle, secondary);
        break;
    case State::upToDate:
        showBadge(QStringLiteral("Up to date"), PhosphorGlyph::checkCircle, badgeGreen);
        break;
    case State::alreadySetUp:
        showBadge(QStringLiteral("Already set up"), PhosphorGlyph::checkCircle, badgeGreen);
        break;
    case State::updateAvailable:
        showBadge(QStringLiteral("Update available"), PhosphorGlyph::arrowCircleDown, secondary);
        break;
    case State::finishSetup:
        showBadge(QStringLiteral("Finish setup"), PhosphorGlyph::circleHalf, secondary);
        break;
    case State::repairNeeded:
        showBadge(QStringLiteral("Repair needed"), PhosphorGlyph::wrench, badgeOrange);
        break;
    case State::reviewSetup:
        showBadge(QStringLiteral("Review setup"), PhosphorGlyph::info, badgeOrange);
        break;
    case State::newerInstalled:
        // The same state has two meanings for the user: a complete setup is merely newer, while an
        // incomplete one asks for an update of this app.
        showBadge(status->configured ? QStringLiteral("Newer version installed")
                                     : QStringLiteral("Update Velmora Vrell"),
                  PhosphorGlyph::info, secondary);
        break;
    }
    m_detail->setText(status->detail);
    // With installed version 1.2 and available version 1.3 a configured setup reads "Installed 1.2
    // · Available in this app 1.3"; one not configured starts with "Detected". Without an
    // installed version the label is hidden, so its old text does no harm.
    if (status->installedVersion)
        m_version->setText((status->configured ? QStringLiteral("Installed") : QStringLiteral("Detected"))
                           + QLatin1Char(' ') + *status->installedVersion
                           + QStringLiteral(" \u00b7 Available in this app ") + status->availableVersion);
    // In these two states the unfolded part explains the setup first, and the toggle is named to
    // match.
    const bool review = status->state == State::reviewSetup || status->state == State::newerInstalled;
    m_stepsToggle->setText(review ? QStringLiteral("Setup details") : QStringLiteral("Sign-in steps"));
    showSteps(*status);
}

// Keeps the text in m_badgeText as well, so that field has to change together with the badge; the
// checking case above does the same by hand.
void AgentPlatformRow::showBadge(const QString &text, PhosphorGlyph glyph, const QColor &colour)
{
    m_badgeText = text;
    static_cast<Badge *>(m_badge)->display(text, glyph, colour);
}

// Replaces all step labels. The order of the calls is the order on screen: the review detail when
// there is one, then either the note about a newer version or the sign-in instruction with its
// hint.
void AgentPlatformRow::showSteps(const AgentIntegrationStatus &status)
{
    while (QLayoutItem *item = m_stepsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto add = [this](const QString &text, bool selectable) {
        QLabel *label = wrappingLabel(VelmoraBrand::TextStyle::caption2, m_steps);
        label->setText(text);
        // Chosen for texts the user may want to copy, such as the command in an instruction.
        if (selectable)
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_stepsLayout->addWidget(label);
    };
    if (status.reviewDetail)
        add(*status.reviewDetail, true);
    if (status.state == AgentIntegrationState::newerInstalled) {
        add(status.configured ? QStringLiteral("This setup was installed by a newer Velmora app. Update Velmora Vrell "
                                               "before changing it.")
                              : QStringLiteral("Newer Velmora files were found, but setup is incomplete. Update "
                                               "Velmora Vrell to finish setup."),
            false);
        // Signing in is not offered here, since this state asks for an update of the app first.
        return;
    }
    add(instruction(m_platform), true);
    add(QStringLiteral("If you\u2019re already signed in, start a new agent session after setup to load the skills."),
        false);
}

// Reads the labels back from the layout in display order, whether or not the steps are unfolded.
// While no status is known it still returns the texts of the last one, or an empty list if there
// has been none.
QStringList AgentPlatformRow::stepTexts() const
{
    QStringList texts;
    for (int index = 0; index < m_stepsLayout->count(); ++index) {
        if (const auto *label = qobject_cast<QLabel *>(m_stepsLayout->itemAt(index)->widget()))
            texts.append(label->text());
    }
    return texts;
}

} // namespace vrell
