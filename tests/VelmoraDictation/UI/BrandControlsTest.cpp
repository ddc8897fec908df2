/*
 * Checks the brand's colours and controls mostly by drawing small widgets into images and
 * measuring contrast between pixels, in a light and a dark palette. A palette is either set on one
 * widget, to test an appearance by itself, or on the application, to test a change while widgets
 * are open. Where a style object is used it is created before the widgets, since a widget doesn't
 * own the style it is given. Exact colours are compared where the brand fixes them, and contrast
 * limits are used where only legibility matters.
 */
#include "ColourContrast.h"
#include "FocusVisibility.h"
#include "UI/Brand/BrandStyle.h"
#include "UI/Brand/BrandText.h"
#include "UI/Brand/ChipButton.h"
#include "UI/Brand/SegmentedControl.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/MeetingNotes/MeetingViewParts.h"
#include "WaitForEvent.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace vrell {
namespace {

using testing::contrastRatio;
using testing::dominantColour;

// One palette under test, with a name that SCOPED_TRACE adds to failures inside the loops.
struct Appearance {
    const char *name;
    QPalette palette;
};

// Light comes first and dark second, and tests index the result by that order. It asks the
// application's style for a palette, so a QApplication must exist.
std::vector<Appearance> appearances()
{
    // Starts from the style's standard palette rather than the application's current one, so a
    // palette set by an earlier test doesn't leak in.
    return {{"light", VelmoraBrand::withBrandColours(QApplication::style()->standardPalette())},
            {"dark", VelmoraBrand::darkPalette()}};
}

// Links take the brand tint, never the style's blue; selections the accent;
// the dark palette is dark and its text reads on it.
TEST(BrandColours, LinksAndSelectionsAreTheBrandsInBothAppearances)
{
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        const QPalette &palette = appearance.palette;
        EXPECT_EQ(palette.color(QPalette::Link), VelmoraBrand::tint(palette));
        EXPECT_EQ(palette.color(QPalette::Highlight), VelmoraBrand::accent());
        // Links and text are measured against Base, the background of fields and cards, and window
        // text against Window, each on the background it is paired with.
        EXPECT_GE(contrastRatio(palette.color(QPalette::Link), palette.color(QPalette::Base)), 4.5);
        EXPECT_GE(contrastRatio(palette.color(QPalette::Text), palette.color(QPalette::Base)), 7.0);
        EXPECT_GE(contrastRatio(palette.color(QPalette::WindowText), palette.color(QPalette::Window)), 7.0);
    }
    // These lines tie the two positions to their meaning: if the order were swapped, the tests
    // that use both[0] and both[1] would start from the wrong appearance.
    EXPECT_FALSE(VelmoraBrand::isDark(appearances()[0].palette));
    EXPECT_TRUE(VelmoraBrand::isDark(appearances()[1].palette));
    EXPECT_EQ(VelmoraBrand::tint(appearances()[0].palette), VelmoraBrand::accent());
    // QColor compares its stored 16-bit channels, so the colour is built from fractions here; an
    // 8-bit spelling of it could round to a different value and fail.
    EXPECT_EQ(VelmoraBrand::tint(appearances()[1].palette), QColor::fromRgbF(0.76f, 0.66f, 1.0f));
}

// A divider is a light line on its background in either appearance: never
// the text colour's black or white.
TEST(BrandColours, DividersAreTheLightBrandLine)
{
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        QWidget window;
        window.setPalette(appearance.palette);
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        // With 4 pixels above and below, a window 9 pixels high leaves exactly one row for the
        // line.
        column->setContentsMargins(0, 4, 0, 4);
        QFrame *line = VelmoraBrand::divider();
        column->addWidget(line);
        window.resize(80, 9);
        const QImage image = window.grab().toImage();
        // Sampled halfway along the 80-pixel width. The line's y is read after grab(), because the
        // window is never shown and it is the grab that makes the layout place its children.
        const QColor drawn = image.pixelColor(40, line->y());
        const QColor background = appearance.palette.color(QPalette::Window);
        EXPECT_NE(drawn, background);
        // The two limits enclose a faint but visible line. Black on white would be 21, far above
        // the upper one, and a line equal to its background would be 1, below the lower one.
        EXPECT_LT(contrastRatio(drawn, background), 2.0) << drawn.name().toStdString();
        EXPECT_GT(contrastRatio(drawn, background), 1.05) << drawn.name().toStdString();
    }
}

// The chosen segment is the brand tint under a label that reads on it; the
// others are the track's colour: the choice reads at a glance in both
// appearances.
TEST(BrandControls, TheChosenSegmentIsUnmistakable)
{
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        SegmentedControl control;
        control.setPalette(appearance.palette);
        SegmentButton *summary = control.addSegment(QStringLiteral("Summary"));
        SegmentButton *transcript = control.addSegment(QStringLiteral("Transcript"));
        // The second segment is chosen, so a control that simply kept its first one marked would
        // fail.
        control.setCurrentIndex(1);
        control.resize(220, 28);
        control.show();
        const QImage image = control.grab().toImage();
        // Three pixels are trimmed from each side so that borders and rounded corners don't count
        // towards the fill.
        const QImage chosen = image.copy(transcript->geometry().adjusted(3, 3, -3, -3));
        const QImage other = image.copy(summary->geometry().adjusted(3, 3, -3, -3));
        // The label covers less of the segment than its background does, so the most frequent
        // colour is the fill.
        const QColor fill = dominantColour(chosen);
        // rgb() brings both colours down to 8 bits per channel, the precision of the picture.
        EXPECT_EQ(fill.rgb(), VelmoraBrand::tint(appearance.palette).rgb());
        // The expected label changes with the appearance, black on the dark palette's tint and
        // white on the light one's, and each has to read on the fill.
        const QColor label = VelmoraBrand::isDark(appearance.palette) ? Qt::black : Qt::white;
        EXPECT_GE(contrastRatio(label, fill), 4.5);
        // Smoothed glyph edges blend label and fill, so only pixels of the pure label colour are
        // counted. One is enough to show which colour the text was drawn in.
        int labelPixels = 0;
        for (int y = 0; y < chosen.height(); ++y) {
            for (int x = 0; x < chosen.width(); ++x)
                labelPixels += chosen.pixelColor(x, y) == label ? 1 : 0;
        }
        EXPECT_GT(labelPixels, 0);
        // The first checks concern the chosen segment alone; this one makes sure the other doesn't
        // look the same.
        EXPECT_GE(contrastRatio(dominantColour(other), dominantColour(chosen)), 3.0);
        EXPECT_EQ(control.currentIndex(), 1);
    }
}

// An unchecked box or radio button, and the empty part of a progress bar,
// show their outline on the dark cards and fields they sit on, as on light
// ones.
TEST(BrandControls, CheckBoxesAndRadioButtonsShowTheirOutlineInDarkAppearance)
{
    // Declared outside the loop so that it outlives every card: setStyle() doesn't take ownership,
    // and the widgets point to it until they are destroyed.
    BrandStyle style;
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        QWidget card;
        card.setPalette(appearance.palette);
        card.setAutoFillBackground(true);
        card.setBackgroundRole(QPalette::Base);
        auto *column = new QVBoxLayout(&card);
        auto *box = new QCheckBox(QStringLiteral("Offer notes when a call starts"));
        auto *radio = new QRadioButton(QStringLiteral("Type as I speak"));
        for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{box, radio}) {
            // Set on each button, because a style given to a parent isn't passed on to its
            // children.
            button->setStyle(&style);
            column->addWidget(button);
        }
        card.resize(320, 80);
        card.show();
        const QColor base = appearance.palette.color(QPalette::Base);
        for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{box, radio}) {
            QStyleOptionButton option;
            option.initFrom(button);
            // The style itself says where the indicator lies. Only that part is examined, since
            // the label's text would contrast strongly and hide a missing outline.
            const QRect indicator = style.subElementRect(
                button == box ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, button);
            const QImage image = button->grab(indicator).toImage();
            // Starts at 1, the ratio of a colour to itself, so an indicator that can't be told
            // from the card stays there and fails.
            double strongest = 1;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    strongest = std::max(strongest, contrastRatio(image.pixelColor(x, y), base));
            }
            EXPECT_GE(strongest, 1.6) << button->text().toStdString();
        }
        auto *bar = new QProgressBar;
        bar->setStyle(&style);
        // Without the percentage text, whatever stands out in the picture belongs to the bar.
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(10);
        column->addWidget(bar);
        // The card is already on screen, and a child added to a visible parent isn't shown at
        // once, so the bar is shown by hand.
        bar->show();
        const QImage groove = bar->grab().toImage();
        double strongest = 1;
        // At 10 of 100 the filled part ends well left of the middle, so the right half holds only
        // the empty part.
        for (int x = groove.width() / 2; x < groove.width(); ++x) {
            for (int y = 0; y < groove.height(); ++y)
                strongest = std::max(strongest, contrastRatio(groove.pixelColor(x, y), base));
        }
        EXPECT_GE(strongest, 1.6) << "progress bar";
    }
}

// The strongest contrast between the pixels of `first` and `second` in
// the two-pixel band along the inside of `edge`.
double strongestAlongEdge(const QImage &first, const QImage &second, const QRect &edge)
{
    double strongest = 1;
    for (int y = edge.top(); y <= edge.bottom(); ++y) {
        for (int x = edge.left(); x <= edge.right(); ++x) {
            // Skips whatever lies more than two pixels inside. For a field of 180 by 60 that
            // leaves out the inner 176 by 56, so text and cursor mostly can't pass for a frame.
            if (edge.adjusted(2, 2, -2, -2).contains(x, y))
                continue;
            // Both images are read at the same positions, so they must be the same size and
            // contain the whole of the edge.
            strongest = std::max(strongest, contrastRatio(first.pixelColor(x, y), second.pixelColor(x, y)));
        }
    }
    // A result of 1 means that no pixel in the band differs in contrast between the two images.
    return strongest;
}

// Every editable field shows its frame on the card it sits on, and while
// it has focus a frame that differs from it, in both appearances.
TEST(BrandControls, FieldsShowTheirFrameAndTheirFocusInBothAppearances)
{
    const struct {
        const char *name;
        // A function rather than a widget, because every appearance needs a new one: the card's
        // layout makes the field a child of the card, which deletes it at the end of the round.
        std::function<QWidget *()> make;
    } fields[] = {
        {"line edit",
         [] {
             auto *field = new QLineEdit;
             field->setPlaceholderText(QStringLiteral("Recognized word"));
             return field;
         }},
        {"spin box", [] { return new QSpinBox; }},
        {"multi-line field", [] { return new QPlainTextEdit; }},
        {"editable combo box",
         [] {
             auto *field = new QComboBox;
             field->setEditable(true);
             return field;
         }},
    };
    // Shared by all the fields and declared before the cards, so that it is still there when the
    // last of them is destroyed.
    BrandStyle style;
    for (const Appearance &appearance : appearances()) {
        SCOPED_TRACE(appearance.name);
        for (const auto &kind : fields) {
            SCOPED_TRACE(kind.name);
            QWidget card;
            card.setPalette(appearance.palette);
            card.setAutoFillBackground(true);
            card.setBackgroundRole(QPalette::Base);
            auto *column = new QVBoxLayout(&card);
            QWidget *field = kind.make();
            field->setStyle(&style);
            // The same fixed size for each kind, tall enough for the multi-line field, so the
            // frames are measured over equal lengths.
            field->setFixedSize(180, 60);
            column->addWidget(field);
            // Something else has to hold the focus for the first picture; otherwise the field
            // might already have it and both pictures would be alike.
            auto *other = new QPushButton(QStringLiteral("Other"));
            column->addWidget(other);
            card.resize(240, 140);
            ASSERT_TRUE(testing::showActive(card));
            other->setFocus();
            // Lets the field repaint without focus before it is drawn.
            QApplication::processEvents();
            // The field's rectangle in the card's coordinates, because the pictures are of the
            // card, with its own background around the field.
            const QRect edge(field->mapTo(&card, QPoint(0, 0)), field->size());
            const QImage plain = card.grab().toImage();
            field->setFocus();
            // Waits until the focus has really arrived, since a picture taken too early would show
            // the plain frame again.
            ASSERT_TRUE(vrell::testing::waitWithin([&] { return field->hasFocus(); }));
            QApplication::processEvents();
            const QImage focused = card.grab().toImage();

            // A picture of nothing but the card's colour, so the same helper can compare a frame
            // with a flat background.
            QImage base(plain.size(), QImage::Format_RGB32);
            base.fill(appearance.palette.color(QPalette::Base));
            EXPECT_GE(strongestAlongEdge(plain, base, edge), 1.8) << "its frame on the card";
            EXPECT_GE(strongestAlongEdge(focused, base, edge), 1.8) << "its focused frame on the card";
            // The two checks above would also pass if focus changed nothing. This one compares the
            // two states directly.
            EXPECT_GE(strongestAlongEdge(focused, plain, edge), 1.5) << "its frame with and without focus";
        }
    }
}

// A disabled prominent button recedes into its card, where the enabled one
// stands out, and its label still reads, in both appearances and after a
// live change between them.
TEST(BrandControls, ADisabledProminentButtonRecedesInBothAppearances)
{
    const std::vector<Appearance> both = appearances();
    // The widgets are created under the light palette, so the first round of the loop, which is
    // dark, is already a live change.
    const testing::ScopedApplicationPalette start(both[0].palette);
    QWidget card;
    card.setAutoFillBackground(true);
    card.setBackgroundRole(QPalette::Base);
    auto *column = new QVBoxLayout(&card);
    auto *enabled = new QPushButton(QStringLiteral("Add replacement"));
    auto *disabled = new QPushButton(QStringLiteral("Add replacement"));
    for (QPushButton *button : {enabled, disabled}) {
        // Both buttons get the same text and colour, so being enabled is the only difference
        // between them.
        VelmoraBrand::makeProminent(*button, VelmoraBrand::accent());
        column->addWidget(button);
    }
    disabled->setEnabled(false);
    card.resize(240, 100);
    card.show();
    // Dark, light, dark: each round changes the appearance, and dark is reached twice, the second
    // time after a return to light. Colours kept from an earlier round would show up.
    for (const Appearance &appearance : {both[1], both[0], both[1]}) {
        SCOPED_TRACE(appearance.name);
        VelmoraBrand::setApplicationPalette(appearance.palette);
        QApplication::processEvents();
        const QImage drawn = card.grab().toImage();
        const QColor background = appearance.palette.color(QPalette::Base);
        // Cutting 4 pixels from each side leaves the fill and the label, without the border and
        // corners.
        const QImage disabledImage = drawn.copy(disabled->geometry().adjusted(4, 4, -4, -4));
        const QColor enabledFill = dominantColour(drawn.copy(enabled->geometry().adjusted(4, 4, -4, -4)));
        const QColor disabledFill = dominantColour(disabledImage);
        EXPECT_EQ(enabledFill.rgb(), VelmoraBrand::accent().rgb());
        EXPECT_LT(contrastRatio(disabledFill, background), 1.6) << disabledFill.name().toStdString();
        // The limit above holds for the disabled button alone; this also requires the enabled one
        // to stand out more from the same card.
        EXPECT_LT(contrastRatio(disabledFill, background), contrastRatio(enabledFill, background));
        // Receding must not go so far that the label is lost, so its contrast is measured within
        // the disabled button's own picture.
        EXPECT_GE(testing::labelContrast(disabledImage), 3.0);
    }
}

// Colours derived from the palette follow it when the application's
// appearance changes while the views are open.
TEST(BrandColours, DerivedColoursFollowALiveChangeOfAppearance)
{
    const std::vector<Appearance> both = appearances();
    // The widgets below are created under the light palette and are not told of later changes by
    // the test, which only changes the application's palette.
    QApplication::setPalette(both[0].palette);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    QFrame *line = VelmoraBrand::divider();
    column->addWidget(line);
    QLabel *secondary = brandLabel(QStringLiteral("Secondary"), QFont(), true, nullptr);
    column->addWidget(secondary);
    auto *link = new QPushButton(QStringLiteral("Choose\u2026"));
    VelmoraBrand::makeLink(*link);
    column->addWidget(link);
    auto *chip = new ChipButton(QStringLiteral("Speaker 1"));
    column->addWidget(chip);
    // Qt tells a widget under a style sheet nothing of the change itself.
    QToolButton *menu = MeetingViewParts::menuButton(QStringLiteral("Export"), nullptr, QFont(), &window);
    column->addWidget(menu);
    window.show();

    // Dark first, because the widgets start out light and a first round in light would change
    // nothing. The last round also leaves the application light again.
    for (const Appearance &appearance : {both[1], both[0]}) {
        SCOPED_TRACE(appearance.name);
        VelmoraBrand::setApplicationPalette(appearance.palette);
        // Handles the events the change has queued, so the widgets have updated their own palettes
        // before these are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(menu->palette().color(QPalette::ButtonText), appearance.palette.color(QPalette::ButtonText));
        // Each widget's own palette must hold the colour derived from the new appearance. One
        // worked out only at creation would still match the light palette.
        EXPECT_EQ(line->palette().color(QPalette::WindowText), VelmoraBrand::border(appearance.palette));
        EXPECT_EQ(secondary->palette().color(QPalette::WindowText), VelmoraBrand::secondary(appearance.palette));
        EXPECT_EQ(link->palette().color(QPalette::ButtonText), VelmoraBrand::tint(appearance.palette));
        EXPECT_EQ(window.palette().color(QPalette::Window), appearance.palette.color(QPalette::Window));
        // The chip is judged by its picture instead of a palette role: its most frequent colour is
        // its fill, and the new text colour has to read on it.
        const QImage image = chip->grab().toImage();
        EXPECT_GE(contrastRatio(dominantColour(image), appearance.palette.color(QPalette::WindowText)), 4.5);
    }
}

} // namespace
} // namespace vrell
