/*
 * Drives the agent settings page against a throwaway home folder and checks what a user would read
 * and click: badges, buttons, messages and version lines, then the drawn result. A shared fixture
 * owns the home, the model that works on it and the page that shows the model. Most tests prepare
 * files in the home first, then create and show the page, then wait for the model to finish its
 * check before reading the rows. Clicks travel from the page to the model, and the outcome comes
 * back as badge texts. The later tests look at layout, divider colours, name contrast and keyboard
 * focus, and one separate test examines the agents' artwork alone.
 */
#include "UI/Windows/AgentIntegrationsPage.h"
#include "AgentHome.h"
#include "AgentIntegrations/AgentIntegrationsModel.h"
#include "ClippedLabels.h"
#include "ColourContrast.h"
#include "FocusVisibility.h"
#include "JsonWriter.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/WorkspaceHeader.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Windows/AgentPlatformLogo.h"
#include "UI/Windows/AgentPlatformRow.h"
#include "WaitForEvent.h"

#include <QCheckBox>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace vrell;
using vrell::testing::AgentHome;

namespace {

// The order of the members matters: the model's factory needs the home's path when it is
// constructed, and the page is built on the model. Destruction runs the other way, so the page
// goes first, then the model, then the home.
class AgentIntegrationsPageTest : public ::testing::Test {
protected:
    // The path is copied into the lambda, which builds a new installer whenever it is called, so
    // no installer is shared between the test's own code and the model.
    AgentIntegrationsPageTest()
        : m_model([home = m_home.path()] {
            return AgentIntegrationInstaller(home, {}, AgentIntegrationsBundledSkills::data());
        })
    {
    }

    // Waits up to 20 seconds for the model to be idle and for each listed agent to show the text.
    // Agents left out of the list are not looked at, so a test reads those separately. The page
    // must exist before this is called.
    bool waitForBadges(const QString &text, std::initializer_list<AgentPlatform> platforms)
    {
        return vrell::testing::waitWithin(
            [&] {
                // Idle is part of the condition because a badge alone does not show that the work
                // behind it has ended; callers go on to read messages and count busy changes.
                return !m_model.busy() && std::all_of(platforms.begin(), platforms.end(), [&](AgentPlatform platform) {
                    return m_page->row(platform)->badgeText() == text;
                });
            },
            20000);
    }

    AgentHome m_home;
    AgentIntegrationsModel m_model;
    // Left empty by the constructor so that a test can put files in the home first and choose
    // between the settings form (false) and the onboarding form (true).
    std::unique_ptr<AgentIntegrationsPage> m_page;
};

} // namespace

// Walks one page through its whole life: first check, setup of two agents, a cancelled removal and
// a confirmed one. Each stage relies on the state the one before it left behind.
TEST_F(AgentIntegrationsPageTest, SetUpAndRemoveThroughThePage)
{
    m_page = std::make_unique<AgentIntegrationsPage>(m_model, false);
    // Attached before the page is shown, so that it records the first check. One piece of work
    // adds two signals, one as it starts and one as it ends, which is what the counts 2 and 4
    // below rest on.
    QSignalSpy busy(m_page.get(), &AgentIntegrationsPage::busyChanged);
    EXPECT_TRUE(m_page->findChild<QScrollArea *>()) << "the settings pane scrolls by itself";
    m_page->resize(700, 900);
    m_page->show();

    // Read straight after show(), before the test waits for anything, so these lines see the page
    // while its first check is still running.
    for (AgentPlatform platform : allAgentPlatforms) {
        AgentPlatformRow *row = m_page->row(platform);
        EXPECT_EQ(row->badgeText(), QStringLiteral("Checking\u2026"));
        EXPECT_FALSE(row->checkBox()->isEnabled());
        // isVisibleTo() tells whether the label would show along with the page, which does not
        // depend on the page itself being on screen.
        EXPECT_FALSE(row->detailLabel()->isVisibleTo(m_page.get()));
    }
    EXPECT_EQ(m_page->primaryButton()->text(), QStringLiteral("Working\u2026"));
    EXPECT_FALSE(m_page->primaryButton()->isEnabled());
    EXPECT_TRUE(m_page->progress()->isVisibleTo(m_page.get()));
    EXPECT_EQ(m_page->progress()->accessibleName(), QStringLiteral("Checking agent setup"));
    EXPECT_FALSE(m_page->refreshButton()->isEnabled());

    // The home is still empty, so all three agents come out the same.
    ASSERT_TRUE(waitForBadges(QStringLiteral("Not set up"),
                              {AgentPlatform::claudeCode, AgentPlatform::codex, AgentPlatform::cursor}));
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(m_page->primaryButton()->text(), QStringLiteral("Choose an agent"));
    // The check has ended, but with no agent ticked there is nothing to set up, so the button
    // stays disabled and its text says what is needed.
    EXPECT_FALSE(m_page->primaryButton()->isEnabled());
    EXPECT_FALSE(m_page->managedToggle()->isVisibleTo(m_page.get())) << "nothing is managed yet";
    AgentPlatformRow *claude = m_page->row(AgentPlatform::claudeCode);
    EXPECT_EQ(claude->detailLabel()->text(), QStringLiteral("Add Velmora tools and skills to this agent."));
    EXPECT_EQ(claude->stepsToggle()->text(), QStringLiteral("Sign-in steps"));
    EXPECT_EQ(claude->stepTexts(),
              (QStringList{QStringLiteral("Open Claude Code and use /mcp to sign in to Velmora."),
                           QStringLiteral("If you\u2019re already signed in, start a new agent session after setup to "
                                          "load the skills.")}));

    // Codex is left unticked on purpose: its badge further down shows that setup touches only the
    // chosen agents.
    QTest::mouseClick(m_page->row(AgentPlatform::claudeCode)->checkBox(), Qt::LeftButton);
    QTest::mouseClick(m_page->row(AgentPlatform::cursor)->checkBox(), Qt::LeftButton);
    EXPECT_EQ(m_page->primaryButton()->text(), QStringLiteral("Set up selected"));
    ASSERT_TRUE(m_page->primaryButton()->isEnabled());

    QTest::mouseClick(m_page->primaryButton(), Qt::LeftButton);
    // The text has to change within the click itself, since no wait stands between the two lines.
    EXPECT_EQ(m_page->primaryButton()->text(), QStringLiteral("Working\u2026"));
    ASSERT_TRUE(waitForBadges(QStringLiteral("Up to date"), {AgentPlatform::claudeCode, AgentPlatform::cursor}));
    EXPECT_EQ(m_page->messageLabel()->text(), QStringLiteral("Setup saved. Open sign-in steps below to continue."));
    EXPECT_TRUE(m_page->messageLabel()->isVisibleTo(m_page.get()));
    EXPECT_EQ(m_page->row(AgentPlatform::codex)->badgeText(), QStringLiteral("Not set up"));
    // An agent that is set up can't be picked again, and its tick is cleared, so it doesn't count
    // towards the next setup.
    EXPECT_FALSE(claude->checkBox()->isEnabled());
    EXPECT_FALSE(claude->checkBox()->isChecked());
    EXPECT_EQ(claude->versionLabel()->text(), QStringLiteral("Installed 1.0.0 \u00b7 Available in this app 1.0.0"));
    // Two signals from the first check and two from the setup: both agents were handled in a
    // single busy period.
    EXPECT_EQ(busy.count(), 4);

    ASSERT_TRUE(m_page->managedToggle()->isVisibleTo(m_page.get()));
    QTest::mouseClick(m_page->managedToggle(), Qt::LeftButton);
    // The lookup gives null for an agent with nothing to remove, so Codex has no button at all
    // rather than a disabled one.
    EXPECT_FALSE(m_page->removeButton(AgentPlatform::codex));
    QPushButton *remove = m_page->removeButton(AgentPlatform::claudeCode);
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), QStringLiteral("Remove\u2026"));
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("Remove Velmora from Claude Code"));

    // Cancelling asks the model for nothing.
    QTest::mouseClick(remove, Qt::LeftButton);
    // The click returns while the question is still open, which is what lets the test read its
    // texts and press its buttons. A box run with a blocking exec() would hold the test at the
    // click.
    QMessageBox *confirmation = m_page->removalConfirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Remove the Velmora integration?"));
    EXPECT_EQ(confirmation->informativeText(),
              QStringLiteral("Removes Velmora-managed tools and skills for this agent across Velmora apps on this Mac. "
                             "Sign-in is managed separately in the agent."));
    QStringList buttons;
    // The buttons are found by their text, so the order in which the platform lays them out
    // doesn't matter.
    for (QAbstractButton *button : confirmation->buttons())
        buttons.append(button->text());
    EXPECT_TRUE(buttons.contains(QStringLiteral("Remove from Claude Code")));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Cancel")));
    for (QAbstractButton *button : confirmation->buttons()) {
        if (button->text() == QStringLiteral("Cancel"))
            QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_FALSE(m_model.busy());
    // Still 4, as after the setup: cancelling started no work, not even a short one that had ended
    // by now.
    EXPECT_EQ(busy.count(), 4);

    // Button and question are both looked up again, so nothing here depends on the earlier
    // pointers outliving the cancelled round.
    QTest::mouseClick(m_page->removeButton(AgentPlatform::claudeCode), Qt::LeftButton);
    confirmation = m_page->removalConfirmation();
    ASSERT_TRUE(confirmation);
    for (QAbstractButton *button : confirmation->buttons()) {
        if (button->text() == QStringLiteral("Remove from Claude Code"))
            QTest::mouseClick(button, Qt::LeftButton);
    }
    ASSERT_TRUE(waitForBadges(QStringLiteral("Not set up"), {AgentPlatform::claudeCode}));
    EXPECT_EQ(m_page->messageLabel()->text(), QStringLiteral("Removed Velmora\u2019s managed setup from Claude Code."));
    // Removing one agent's setup leaves the other's in place, along with its removal button.
    EXPECT_EQ(m_page->row(AgentPlatform::cursor)->badgeText(), QStringLiteral("Up to date"));
    EXPECT_FALSE(m_page->removeButton(AgentPlatform::claudeCode));
    EXPECT_TRUE(m_page->removeButton(AgentPlatform::cursor));
}

TEST_F(AgentIntegrationsPageTest, OnboardingFrameAndReviewDetails)
{
    // Written before the page exists, so the first check already finds a skill file whose content
    // differs from the bundled one. Codex and Cursor both react to this single file.
    m_home.write(QStringLiteral(".agents/skills/velmora-chat/SKILL.md"), "my own notes\n");
    m_page = std::make_unique<AgentIntegrationsPage>(m_model, true);
    // The onboarding form has no scroll area of its own, unlike the settings form.
    EXPECT_FALSE(m_page->findChild<QScrollArea *>());
    bool noted = false;
    // The closing note is searched for by its exact text among the page's labels, so any change to
    // the wording must be made here too.
    for (QLabel *label : m_page->findChildren<QLabel *>())
        noted = noted
            || label->text()
                == QStringLiteral(
                    "Continue whenever you\u2019re ready. Find this later in Settings \u2192 Agent integrations.");
    EXPECT_TRUE(noted);
    m_page->show();
    ASSERT_TRUE(waitForBadges(QStringLiteral("Review setup"), {AgentPlatform::codex, AgentPlatform::cursor}));
    AgentPlatformRow *codex = m_page->row(AgentPlatform::codex);
    EXPECT_FALSE(codex->checkBox()->isEnabled());
    EXPECT_EQ(codex->stepsToggle()->text(), QStringLiteral("Setup details"));
    // value() returns an empty string for a missing step, so a short list fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(codex->stepTexts().value(0),
              QStringLiteral("Velmora found customized connection settings or skills. "
                             "Review them in Codex; your files have been kept."));
    EXPECT_EQ(codex->stepTexts().value(1),
              QStringLiteral("Run codex mcp login velmora to sign in, then start a new Codex session."));
}

TEST_F(AgentIntegrationsPageTest, NewerSetupOfAnotherAppCannotBeChanged)
{
    // Takes the bundled skills apart and packs them again under version 1.1.0. The skills are the
    // same as the app's own, so only the higher version number can cause the results below.
    const AgentSkillBundle builtIn = AgentSkillBundle::decode(AgentIntegrationsBundledSkills::data());
    QJsonArray skills;
    for (const AgentSkillBundle::Skill &skill : builtIn.skills)
        skills.append(QJsonObject{{QStringLiteral("name"), skill.name}, {QStringLiteral("content"), skill.content}});
    // Plays the part of another, newer app: a second installer on the same home, run directly and
    // finished before the page is created.
    AgentIntegrationInstaller(m_home.path(), {},
                              JsonWriter::write(QJsonObject{{QStringLiteral("version"), QStringLiteral("1.1.0")},
                                                            {QStringLiteral("skills"), skills}}))
        .install(AgentPlatform::cursor);

    m_page = std::make_unique<AgentIntegrationsPage>(m_model, false);
    m_page->show();
    ASSERT_TRUE(waitForBadges(QStringLiteral("Newer version installed"), {AgentPlatform::cursor}));
    AgentPlatformRow *codex = m_page->row(AgentPlatform::codex);
    // Codex was never installed here, yet the files written for Cursor count as part of its setup
    // too. It is therefore reported as incomplete and newer, while Claude Code below is untouched
    // by them.
    EXPECT_EQ(codex->badgeText(), QStringLiteral("Update Velmora Vrell"));
    EXPECT_EQ(codex->stepsToggle()->text(), QStringLiteral("Setup details"));
    EXPECT_EQ(codex->stepTexts(),
              QStringList{QStringLiteral("Newer Velmora files were found, but setup is incomplete. "
                                         "Update Velmora Vrell to finish setup.")});
    EXPECT_EQ(codex->versionLabel()->text(), QStringLiteral("Detected 1.1.0 \u00b7 Available in this app 1.0.0"));
    EXPECT_EQ(m_page->row(AgentPlatform::cursor)->stepTexts(),
              QStringList{QStringLiteral("This setup was installed by a newer Velmora app. Update Velmora Vrell before "
                                         "changing it.")});
    EXPECT_EQ(m_page->row(AgentPlatform::claudeCode)->badgeText(), QStringLiteral("Not set up"));
    // Cursor's setup is complete, so it is listed with a button, but the button is disabled
    // because this app is older than the setup. Codex, being incomplete, gets none.
    ASSERT_TRUE(m_page->removeButton(AgentPlatform::cursor));
    EXPECT_FALSE(m_page->removeButton(AgentPlatform::cursor)->isEnabled());
    EXPECT_FALSE(m_page->removeButton(AgentPlatform::codex));
}

// The settings pane at the window's sizes, every group open: the column
// takes the width up to its limit and every wrapped text its full height.
TEST_F(AgentIntegrationsPageTest, TheSettingsPaneGivesItsTextTheRoomItNeeds)
{
    // One agent set up gives the page its managed group, and the altered skill file puts the other
    // two into the review state with its longer explanations, so there is plenty of text to wrap.
    AgentIntegrationInstaller(m_home.path(), {}, AgentIntegrationsBundledSkills::data())
        .install(AgentPlatform::claudeCode);
    m_home.write(QStringLiteral(".agents/skills/velmora-chat/SKILL.md"), "my own notes\n");
    m_page = std::make_unique<AgentIntegrationsPage>(m_model, false);
    m_page->show();
    ASSERT_TRUE(waitForBadges(QStringLiteral("Review setup"), {AgentPlatform::codex, AgentPlatform::cursor}));
    // The toggles are switched directly rather than clicked, so it doesn't matter whether a row is
    // scrolled out of view.
    for (AgentPlatform platform : allAgentPlatforms)
        m_page->row(platform)->stepsToggle()->setChecked(true);
    m_page->managedToggle()->setChecked(true);
    // The header sits directly in the scrolled column, so its parent is the widget whose width is
    // measured.
    QWidget *content = m_page->findChild<WorkspaceHeader *>()->parentWidget();
    auto *scroll = m_page->findChild<QScrollArea *>();

    const auto clipped = [this] { return vrell::testing::clippedLabels(*m_page); };
    const int sidebar = SettingsView::sidebarWidth;
    for (const QSize window : {SettingsView::minimumSize, SettingsView::idealSize, QSize(1600, 900)}) {
        m_page->resize(window.width() - sidebar, window.height());
        // The column keeps 32 pixels free in total and stops growing at 760. A viewport of 700
        // gives 668, and from 792 upwards the result stays 760.
        const int column = std::min(760, scroll->viewport()->width() - 32);
        // Width and clipping are polled together because wrapped labels get their final height
        // only after the new width has passed through the layout.
        EXPECT_TRUE(vrell::testing::waitWithin([&] { return content->width() == column && clipped().isEmpty(); }))
            << window.width() << ": a column of " << content->width() << " instead of " << column
            << "; clipped: " << clipped().join(QStringLiteral(" | ")).toStdString();
    }
}

// The lines between the agents are the brand's light divider, as on the
// other cards, never a black line (or white under a dark palette).
TEST_F(AgentIntegrationsPageTest, TheLinesBetweenTheAgentsAreTheBrandDivider)
{
    // Here the palette is given to the page alone, and each round replaces the page with a new
    // one.
    for (const QPalette &palette : {VelmoraBrand::withBrandColours(QPalette()), VelmoraBrand::darkPalette()}) {
        m_page = std::make_unique<AgentIntegrationsPage>(m_model, false);
        m_page->setPalette(palette);
        m_page->resize(700, 900);
        m_page->show();
        int lines = 0;
        for (const QFrame *frame : m_page->findChildren<QFrame *>()) {
            // Labels and scroll areas are QFrames as well, so the shape picks out the lines.
            if (frame->frameShape() != QFrame::HLine)
                continue;
            ++lines;
            // QFrame draws a plain line in the WindowText colour, so this role holds the colour
            // that is seen.
            const QColor drawn = frame->palette().color(QPalette::WindowText);
            EXPECT_EQ(drawn, VelmoraBrand::border(frame->parentWidget()->palette()));
            // Solid black or white has an alpha of 1, so a divider must be at least slightly
            // transparent to pass.
            EXPECT_LT(drawn.alphaF(), 1.0);
        }
        // Three agents need two lines between them. This also keeps the loop from passing because
        // it found no lines.
        EXPECT_GE(lines, 2);
    }
}

// An agent's name titles its row: beside a box that cannot be chosen now
// (an agent set up already) it reads as it does beside one that can, in
// both appearances.
TEST_F(AgentIntegrationsPageTest, AgentNamesReadAlikeWhetherOrNotTheirBoxCanBeChosen)
{
    // Claude Code is set up beforehand so that its box is disabled, while Codex stays free to
    // choose: one row of each kind on the same page.
    AgentIntegrationInstaller(m_home.path(), {}, AgentIntegrationsBundledSkills::data())
        .install(AgentPlatform::claudeCode);
    for (const vrell::testing::Appearance &appearance : vrell::testing::appearances()) {
        SCOPED_TRACE(appearance.name);
        // Set before the page is created, so the widgets start out in this appearance.
        const vrell::testing::ScopedApplicationPalette palette(appearance.palette);
        m_page = std::make_unique<AgentIntegrationsPage>(m_model, false);
        m_page->resize(700, 900);
        m_page->show();
        ASSERT_TRUE(waitForBadges(QStringLiteral("Not set up"), {AgentPlatform::codex}));
        auto *unavailable = m_page->findChild<QCheckBox *>(QStringLiteral("select-claude-code"));
        auto *available = m_page->findChild<QCheckBox *>(QStringLiteral("select-codex"));
        ASSERT_FALSE(unavailable->isEnabled());
        ASSERT_TRUE(available->isEnabled());
        // A ticked box would be drawn differently and spoil the comparison of the two names.
        ASSERT_FALSE(available->isChecked());
        const QImage drawn = m_page->grab().toImage();
        const auto nameContrast = [&](const QCheckBox &box) {
            // The box is cut out of a picture of the whole page, so its name is measured on the
            // background it really sits on. Widget coordinates serve as pixel positions, which
            // holds at a device pixel ratio of 1.
            return vrell::testing::labelContrast(drawn.copy(QRect(box.mapTo(m_page.get(), QPoint(0, 0)), box.size())));
        };
        // The disabled name may lose at most a tenth: if the other reads at 15, it needs 13.5. The
        // fixed floor on the next line stops two equally faint names from passing.
        EXPECT_GE(nameContrast(*unavailable), 0.9 * nameContrast(*available));
        EXPECT_GE(nameContrast(*unavailable), 7.0);
    }
}

TEST(AgentIntegrationsLogo, EachAgentHasSingleColourArtwork)
{
    for (AgentPlatform platform : allAgentPlatforms) {
        ASSERT_TRUE(AgentPlatformLogo::resourcePath(platform)) << rawValue(platform).toStdString();
        const QImage logo = AgentPlatformLogo::image(platform, 48);
        ASSERT_FALSE(logo.isNull());
        int painted = 0;
        for (int y = 0; y < logo.height(); ++y) {
            for (int x = 0; x < logo.width(); ++x) {
                const QRgb pixel = logo.pixel(x, y);
                painted += qAlpha(pixel) > 0;
                // The three channels combined with OR give 0 only if each is 0, so pixels may
                // differ in alpha but not in colour.
                EXPECT_EQ(qRed(pixel) | qGreen(pixel) | qBlue(pixel), 0) << "one colour, shape only";
            }
        }
        // 48 * 48 / 10 is 230 in whole numbers, so at least 231 pixels must be painted. An empty
        // picture would pass the colour check above but fails here.
        EXPECT_GT(painted, 48 * 48 / 10) << rawValue(platform).toStdString();
    }
}

TEST_F(AgentIntegrationsPageTest, EveryTabStopShowsItsFocus)
{
    for (const vrell::testing::Appearance &appearance : vrell::testing::appearances()) {
        SCOPED_TRACE(appearance.name);
        const vrell::testing::ScopedApplicationPalette palette(appearance.palette);
        // Never read again, but it has to stay alive while the page is created, shown and
        // examined.
        const KeyboardAccess access;
        m_page = std::make_unique<AgentIntegrationsPage>(m_model, false);
        m_page->resize(700, 900);
        // Focus needs an active window, so merely showing the page would not be enough.
        ASSERT_TRUE(vrell::testing::showActive(*m_page));
        // During the first check the page keeps controls disabled, and a disabled control can't
        // take focus. Looking too early would leave those out.
        ASSERT_TRUE(vrell::testing::waitWithin([&] { return !m_model.busy(); }, 20000));
        // The helper returns the controls that fail, so a failure names them instead of only
        // saying that there are some.
        EXPECT_THAT(vrell::testing::controlsWithoutVisibleFocus(*m_page), ::testing::IsEmpty());
    }
}
