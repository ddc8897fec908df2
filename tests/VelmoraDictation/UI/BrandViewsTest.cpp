/*
 * Checks the brand's colours and its shared views: mark, wordmark, card, header, empty state and
 * the guide to the menu bar icon. Layout is read from the widgets' own geometry and children,
 * while colours are read from grabbed images. The colour functions take a palette as an argument,
 * so light and dark are tested side by side without touching the application. Only the focus test
 * replaces the application's palette, for as long as each appearance is being checked.
 */
#include "FocusVisibility.h"
#include "UI/Brand/KeyboardAccess.h"
#include "UI/Brand/MenuBarGuide.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraMark.h"
#include "UI/Brand/VelmoraVrellTitle.h"
#include "UI/Brand/VelmoraVrellWordmark.h"
#include "UI/Brand/WorkspaceCard.h"
#include "UI/Brand/WorkspaceEmptyState.h"
#include "UI/Brand/WorkspaceHeader.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vrell {
namespace {

TEST(BrandColours, AccentIsFixedAndTheRestFollowTheAppearance)
{
    // Window and Base are set by hand, so the result does not depend on the appearance of the
    // system running the test.
    QPalette light;
    light.setColor(QPalette::Window, QColor(236, 236, 236));
    light.setColor(QPalette::Base, Qt::white);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::Base, QColor(40, 40, 40));

    EXPECT_EQ(VelmoraBrand::accent().name(), "#693def");
    EXPECT_FALSE(VelmoraBrand::isDark(light));
    EXPECT_TRUE(VelmoraBrand::isDark(dark));
    EXPECT_NE(VelmoraBrand::canvas(light), VelmoraBrand::canvas(dark));
    EXPECT_NE(VelmoraBrand::surface(light), VelmoraBrand::surface(dark));
    EXPECT_NEAR(VelmoraBrand::border(light).alphaF(), 0.55, 0.01);
}

TEST(BrandViews, MarkIsExactlyItsSizeAndVioletWithAWhiteGlyph)
{
    VelmoraMark mark(64);
    EXPECT_EQ(mark.size(), QSize(64, 64));
    const QImage image = mark.grab().toImage();
    // At size 64 the glyph is about 30 wide and begins near x = 17, so x = 4 is still background
    // and x = 21 is inside the facet.
    EXPECT_EQ(image.pixelColor(4, 32).name(), "#693def");
    EXPECT_EQ(image.pixelColor(21, 32), QColor(Qt::white)); // the left facet
}

TEST(BrandViews, WordmarkIsOneAndThreeEighthsItsSizeTall)
{
    const VelmoraVrellWordmark wordmark(16);
    // 16 × 1.375 = 22. The tracking checked next grows with the size too: 0.15 × 16 = 2.4.
    EXPECT_EQ(wordmark.height(), 22);
    EXPECT_DOUBLE_EQ(VelmoraVrellWordmark::tracking(16), 2.4);
    EXPECT_EQ(wordmark.accessibleName(), "Velmora Vrell");
    EXPECT_EQ(VelmoraVrellTitle().accessibleName(), "Velmora Vrell");
}

TEST(BrandViews, CardWithoutTitleStartsWithItsContent)
{
    WorkspaceCard untitled(std::nullopt);
    auto *content = new QLabel("content");
    untitled.addContent(content);
    // The content is the first item, so a card without a title leaves no empty label or gap above
    // it.
    EXPECT_EQ(untitled.contentLayout()->itemAt(0)->widget(), content);

    WorkspaceCard titled(QString("Microphone"));
    titled.addContent(new QLabel("content"));
    auto *title = qobject_cast<QLabel *>(titled.contentLayout()->itemAt(0)->widget());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Microphone");
    EXPECT_EQ(titled.contentLayout()->spacing(), 12);
    EXPECT_EQ(titled.contentLayout()->contentsMargins(), QMargins(16, 16, 16, 16));
}

TEST(BrandViews, LongTextsWrapInsteadOfBeingCut)
{
    // 400 letters without a space cannot fit on one line of an ordinary window.
    const QString longText(400, QChar('a'));
    const WorkspaceHeader header("Title", "A subtitle that goes on " + longText);
    EXPECT_TRUE(header.subtitleLabel()->wordWrap());
    // Plain text keeps a subtitle that contains markup characters from being read as rich text.
    EXPECT_EQ(header.subtitleLabel()->textFormat(), Qt::PlainText);

    const WorkspaceEmptyState empty(PhosphorGlyph::notebook, "No meetings yet", "Long " + longText);
    const auto labels = empty.findChildren<QLabel *>();
    // Exactly two labels, title and message, so the loop cannot pass by finding none. The glyph is
    // not a label.
    ASSERT_EQ(labels.size(), 2);
    for (const auto *label : labels) {
        EXPECT_TRUE(label->wordWrap());
        EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
    }
}

TEST(BrandHelpCard, WithoutCloseActionHasNoButton)
{
    const MenuBarGuide guide;
    // Callers must allow for null here: the button exists only if an action was given.
    EXPECT_EQ(guide.closeButton(), nullptr);
    EXPECT_TRUE(guide.findChildren<QPushButton *>().isEmpty());
    QStringList texts;
    for (const auto *label : guide.findChildren<QLabel *>())
        texts << label->text();
    // Compares the complete list in order, so an added, lost or swapped text fails as well.
    EXPECT_EQ(texts,
              (QStringList{"Close this window. Vrell stays in your menu bar.",
                           "Click the Velmora icon at the top right of your screen, then choose Open Velmora "
                           "Vrell… to reopen this window."}));
}

TEST(BrandHelpCard, CloseButtonRunsTheActionOnce)
{
    int closes = 0;
    const MenuBarGuide guide([&] { ++closes; });
    ASSERT_NE(guide.closeButton(), nullptr);
    EXPECT_EQ(guide.closeButton()->text(), "Keep Vrell in menu bar");
    EXPECT_EQ(guide.closeButton()->accessibleDescription(),
              "Closes this window. Velmora Vrell keeps running in the menu bar.");
    guide.closeButton()->click();
    EXPECT_EQ(closes, 1);
}

// The guide's button is the brand's prominent one: its focus shows as the
// brand's ring around it, never as the style's frame drawn inside it, and a
// press darkens its fill.
TEST(BrandHelpCard, CloseButtonShowsFocusAroundItAndItsPress)
{
    for (const testing::Appearance &appearance : testing::appearances()) {
        SCOPED_TRACE(appearance.name);
        // Set before the guide is built, so the guide starts out in this appearance, and undone at
        // the end of each pass.
        const testing::ScopedApplicationPalette palette(appearance.palette);
        const KeyboardAccess access;
        MenuBarGuide guide([] {});
        guide.resize(480, guide.sizeHint().height());
        ASSERT_TRUE(testing::showActive(guide));
        QPushButton &button = *guide.closeButton();
        // Taken before Tab is pressed: this is the reference that the focused button has to match
        // pixel for pixel.
        const QImage resting = button.grab().toImage();
        EXPECT_EQ(testing::dominantColour(resting).name(), VelmoraBrand::accent().name());
        // By the keyboard, as the style draws its frame only then.
        guide.setFocus(Qt::OtherFocusReason);
        QTest::keyClick(&guide, Qt::Key_Tab);
        // Lets the events caused by the focus change run before the button is drawn again.
        QApplication::processEvents();
        ASSERT_TRUE(button.hasFocus());
        EXPECT_TRUE(button.grab().toImage() == resting) << "nothing is drawn inside the button for its focus";
        // Together with the unchanged image above, this puts the visible focus outside the
        // button's own area.
        EXPECT_THAT(testing::controlsWithoutVisibleFocus(guide), ::testing::IsEmpty());
        // Shows the pressed look without a click, so the action does not run.
        button.setDown(true);
        const QColor pressed = testing::dominantColour(button.grab().toImage());
        button.setDown(false);
        EXPECT_LT(pressed.lightnessF(), VelmoraBrand::accent().lightnessF());
    }
}

TEST(BrandHelpCard, MenuAndConnectorStayUnderTheStatusIconAtAnyWidth)
{
    for (const int width : {300, 480, 900}) {
        MenuBarIllustration illustration;
        illustration.resize(width, MenuBarIllustration::illustrationHeight);
        // The icon keeps its distance from the right edge, not from the left: 480 gives 333 and
        // 300 gives 153. The menu reaches 126 to either side, so even at 300 it still has 27 free
        // on the left and 21 on the right.
        const double centre = width - 147.0;
        EXPECT_DOUBLE_EQ(illustration.statusIconBox().center().x(), centre);
        EXPECT_EQ(illustration.connectorRect().center(), QPointF(centre, 39));
        EXPECT_EQ(illustration.menuRect().center(), QPointF(centre, 94));
        EXPECT_DOUBLE_EQ(illustration.menuRect().width(), 252);
        EXPECT_EQ(illustration.height(), 170);
    }
    const MenuBarIllustration illustration;
    EXPECT_EQ(illustration.accessibleName(),
              "The Velmora Vrell icon is in the top-right macOS menu bar, beside Wi-Fi, battery and the clock. Click "
              "it and choose Open Velmora Vrell to reopen this window.");
}

TEST(BrandHelpCard, RendersTheHighlightedEntryInTheAccent)
{
    MenuBarIllustration illustration;
    illustration.resize(480, MenuBarIllustration::illustrationHeight);
    const QImage image = illustration.grab().toImage();
    const QRectF menu = illustration.menuRect();
    // Just inside the highlighted entry's left edge, below the wordmark line.
    const QPoint probe(int(menu.left() + 6 + 3), int(menu.top() + 6 + 15.125 + 6 + 3));
    EXPECT_EQ(image.pixelColor(probe).name(), "#693def");
}

// Under the brand's palette a menu highlights its active entry in the
// violet, not in the style's own blue.
TEST(BrandColours, MenusHighlightInTheAccent)
{
    QMenu menu;
    // The palette is set on this menu alone, so the application's own stays as it was.
    menu.setPalette(VelmoraBrand::withBrandColours(QPalette()));
    QAction *first = menu.addAction(QStringLiteral("Open Velmora Vrell\u2026"));
    menu.addAction(QStringLiteral("Quit Velmora Vrell"));
    menu.setActiveAction(first);
    const QImage image = menu.grab().toImage();
    const QRect entry = menu.actionGeometry(first);
    int violet = 0;
    // QRect's bottom and right are the last pixels inside it, hence the inclusive loops.
    for (int y = entry.top(); y <= entry.bottom(); ++y) {
        for (int x = entry.left(); x <= entry.right(); ++x)
            violet += image.pixelColor(x, y) == VelmoraBrand::accent() ? 1 : 0;
    }
    // Only exact matches are counted. The entry's text and margins take up some of its area, so a
    // third is enough to show a filled highlight.
    EXPECT_GT(violet, entry.width() * entry.height() / 3);
}

} // namespace
} // namespace vrell
