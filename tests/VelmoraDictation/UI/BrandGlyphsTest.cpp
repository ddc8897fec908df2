/*
 * Draws glyphs from an image set into small transparent images and judges them by counting the
 * pixels that were touched. The shipped set must cover each pairing of glyph and weight, while a
 * set built on a temporary folder shows what happens when an image is absent. The names that link
 * a glyph to its image file are checked in both directions.
 */
#include "UI/Brand/PhosphorImages.h"
#include "UI/Brand/VelmoraIcon.h"
#include "UI/Brand/VelmoraLabel.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vrell {
namespace {

// Counts each pixel with some alpha, so the soft edges of a shape count too.
int opaquePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

// The image starts out transparent, so whatever has alpha afterwards was drawn by the set.
QImage drawn(const PhosphorImageSet &set, PhosphorGlyph glyph, PhosphorWeight weight, QColor colour = Qt::black)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    set.paint(painter, QRectF(0, 0, 40, 40), glyph, weight, colour);
    return image;
}

TEST(BrandGlyphs, EveryGlyphResolvesAndDrawsInEachWeight)
{
    for (const auto glyph : Phosphor::allGlyphs()) {
        for (const auto weight : Phosphor::allWeights()) {
            SCOPED_TRACE(Phosphor::imageKey(glyph, weight).toStdString());
            EXPECT_TRUE(PhosphorImages::contains(glyph, weight));
            // More than 20 of the 1600 pixels must be touched, which a blank or failed drawing
            // cannot reach.
            EXPECT_GT(opaquePixels(drawn(PhosphorImageSet::shipped(), glyph, weight)), 20);
        }
    }
}

TEST(BrandGlyphs, RawValuesAndImageKeys)
{
    EXPECT_EQ(Phosphor::allGlyphs().front(), PhosphorGlyph::arrowCircleDown);
    EXPECT_EQ(Phosphor::allGlyphs().back(), PhosphorGlyph::xCircle);
    // The raw value is the image's name and can differ from the enumerator: export is a C++
    // keyword, so that enumerator needs another spelling. An image key is the raw value, a hyphen
    // and the weight.
    EXPECT_EQ(Phosphor::rawValue(PhosphorGlyph::textCursor), "cursor-text");
    EXPECT_EQ(Phosphor::rawValue(PhosphorGlyph::exportGlyph), "export");
    EXPECT_EQ(Phosphor::imageKey(PhosphorGlyph::checkCircle, PhosphorWeight::fill), "check-circle-fill");
    EXPECT_EQ(Phosphor::imageKey(PhosphorGlyph::textCursor, PhosphorWeight::duotone), "cursor-text-duotone");
    EXPECT_EQ(Phosphor::glyph("cursor-text"), PhosphorGlyph::textCursor);
    EXPECT_EQ(Phosphor::glyph("text-cursor"), std::nullopt);
    // The round trip also proves that no two glyphs share a raw value.
    for (const auto glyph : Phosphor::allGlyphs())
        EXPECT_EQ(Phosphor::glyph(Phosphor::rawValue(glyph)), glyph);
}

TEST(BrandGlyphs, TemplateTakesTheGivenColourOnly)
{
    const QImage red = drawn(PhosphorImageSet::shipped(), PhosphorGlyph::circle, PhosphorWeight::fill, Qt::red);
    // The centre of a filled circle is fully covered, so its colour is the tint itself with no
    // edge blending.
    const QColor centre = red.pixelColor(20, 20);
    EXPECT_EQ(centre, QColor(Qt::red));
}

TEST(BrandGlyphs, MissingWeightDrawsNothingAndKeepsItsSquare)
{
    QTemporaryDir folder;
    // The remaining checks depend on this one file, so a failed copy ends the test here.
    ASSERT_TRUE(QFile::copy(":/Phosphor/check-circle-regular.svg", folder.filePath("check-circle-regular.svg")));
    const PhosphorImageSet onlyRegular(folder.path());

    EXPECT_TRUE(onlyRegular.contains(PhosphorGlyph::checkCircle, PhosphorWeight::regular));
    EXPECT_FALSE(onlyRegular.contains(PhosphorGlyph::checkCircle, PhosphorWeight::fill));
    EXPECT_GT(opaquePixels(drawn(onlyRegular, PhosphorGlyph::checkCircle, PhosphorWeight::regular)), 20);
    // A missing weight does not fall back to the regular one, although that image is present.
    EXPECT_EQ(opaquePixels(drawn(onlyRegular, PhosphorGlyph::checkCircle, PhosphorWeight::fill)), 0);
    EXPECT_EQ(opaquePixels(drawn(onlyRegular, PhosphorGlyph::check, PhosphorWeight::regular)), 0);
}

TEST(BrandGlyphs, IconAndLabelSizes)
{
    const VelmoraIcon icon(PhosphorGlyph::microphone, PhosphorWeight::regular, 40);
    EXPECT_EQ(icon.size(), QSize(40, 40));
    const VelmoraLabel label("System Default", PhosphorGlyph::microphone, PhosphorWeight::regular);
    // The label was given no icon size, so this is its default.
    EXPECT_EQ(label.icon()->size(), QSize(16, 16));
    EXPECT_EQ(label.accessibleName(), "System Default");
}

} // namespace
} // namespace vrell
