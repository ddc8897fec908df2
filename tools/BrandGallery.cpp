// Renders every brand view to a PNG for review:
//   brand-gallery --out DIR
#include "GalleryTool.h"
#include "UI/Brand/DictationActivity.h"
#include "UI/Brand/MenuBarGuide.h"
#include "UI/Brand/PhosphorImages.h"
#include "UI/Brand/VelmoraBrand.h"
#include "UI/Brand/VelmoraLabel.h"
#include "UI/Brand/VelmoraMark.h"
#include "UI/Brand/VelmoraMenuBarIcon.h"
#include "UI/Brand/VelmoraVrellTitle.h"
#include "UI/Brand/VelmoraVrellWordmark.h"
#include "UI/Brand/WorkspaceCard.h"
#include "UI/Brand/WorkspaceEmptyState.h"
#include "UI/Brand/WorkspaceHeader.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace vrell;

namespace {

// Lays the view out at `width`, grabs it and writes the PNG; false when the file cannot be
// written.
bool save(QWidget &view, int width, const QDir &out, const QString &name)
{
    // Must precede show(): the view then gets its polish and layout as a shown widget does, but no
    // window appears.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.setAutoFillBackground(true);
    view.show();
    // heightForWidth() is -1 for a view whose height does not depend on its width; the size hint's
    // height stands in then.
    view.resize(width, view.heightForWidth(width) > 0 ? view.heightForWidth(width) : view.sizeHint().height());
    view.adjustSize();
    // adjustSize() picks both dimensions anew, so the requested width is put back and only the
    // height it chose is kept.
    view.resize(width, view.height());
    return view.grab().save(out.filePath(name + QStringLiteral(".png")));
}

bool saveImage(const QImage &image, const QDir &out, const QString &name)
{
    return image.save(out.filePath(name + QStringLiteral(".png")));
}

// Draws one row per glyph and one column per weight. Each 24-point glyph sits in a 40-pixel cell
// with a margin of 8 on every side (8 + 24 + 8), so row 2, column 1 is painted at x 48, y 88.
QImage glyphSheet()
{
    const auto &glyphs = Phosphor::allGlyphs();
    constexpr int cell = 40;
    // The height follows the number of glyphs, but the width is fixed at three cells: a fourth
    // weight would be painted outside the image and lost.
    QImage sheet(cell * 3, cell * int(glyphs.size()), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (std::size_t row = 0; row < glyphs.size(); ++row)
        for (std::size_t column = 0; column < Phosphor::allWeights().size(); ++column)
            PhosphorImages::paint(painter, QRectF(column * cell + 8.0, row * cell + 8.0, 24, 24), glyphs[row],
                                  Phosphor::allWeights()[column], Qt::black);
    return sheet;
}

// Draws the four states side by side in a strip of 144 by 36 pixels; a state added to the loop
// needs the strip widened as well.
QImage trayIcons(VelmoraMenuBarIcon::Appearance appearance)
{
    using State = VelmoraMenuBarIcon::State;
    QImage strip(4 * 36, 36, QImage::Format_ARGB32_Premultiplied);
    // Only `light` gets the pale background; `dark` and `anyPanel` both lie on the dark one.
    strip.fill(appearance == VelmoraMenuBarIcon::Appearance::light ? QColor(236, 236, 236) : QColor(40, 40, 40));
    QPainter painter(&strip);
    int x = 0;
    for (const State state : {State::idle, State::recording, State::transcribing, State::meeting}) {
        painter.drawImage(QRectF(x, 0, 36, 36), VelmoraMenuBarIcon::image(state, appearance, 2));
        x += 36;
    }
    return strip;
}

} // namespace

int main(int argc, char *argv[])
{
    // runGallery calls this once for each appearance, after setting its palette. The widgets are
    // built inside so that they start under that palette and are gone before the application is.
    return runGallery(argc, argv, "brand-gallery", [](const QDir &out) {
        bool ok = true;
        VelmoraMark mark(64);
        // `&=` does not short-circuit as `&&` would: after one failure the remaining pictures are
        // still written, and the run reports the failure at the end.
        ok &= save(mark, 64, out, QStringLiteral("mark"));
        VelmoraVrellWordmark wordmark(16);
        ok &= save(wordmark, wordmark.sizeHint().width(), out, QStringLiteral("wordmark"));
        VelmoraVrellTitle title;
        ok &= save(title, 220, out, QStringLiteral("title"));
        WorkspaceHeader header(
            QStringLiteral("Overview"),
            QStringLiteral("Dictate anywhere on your computer and take meeting notes on the device."));
        ok &= save(header, 420, out, QStringLiteral("workspace-header"));
        WorkspaceCard card(QStringLiteral("Microphone"));
        card.addContent(
            new VelmoraLabel(QStringLiteral("System Default"), PhosphorGlyph::microphone, PhosphorWeight::regular));
        ok &= save(card, 420, out, QStringLiteral("workspace-card"));
        WorkspaceEmptyState empty(PhosphorGlyph::notebook, QStringLiteral("No meetings yet"),
                                  QStringLiteral("Meetings you record appear here."));
        ok &= save(empty, 420, out, QStringLiteral("workspace-empty-state"));
        MenuBarGuide guide([] {});
        ok &= save(guide, 560, out, QStringLiteral("menu-bar-guide"));
        DictationActivity activity;
        ok &= save(activity, 16, out, QStringLiteral("activity"));
        ok &= saveImage(trayIcons(VelmoraMenuBarIcon::Appearance::light), out, QStringLiteral("tray-light"));
        ok &= saveImage(trayIcons(VelmoraMenuBarIcon::Appearance::dark), out, QStringLiteral("tray-dark"));
        ok &= saveImage(trayIcons(VelmoraMenuBarIcon::Appearance::anyPanel), out, QStringLiteral("tray-any-panel"));
        ok &= saveImage(glyphSheet(), out, QStringLiteral("glyphs"));
        return ok;
    });
}
