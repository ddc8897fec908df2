#include "GalleryTool.h"

#include "UI/Brand/BrandStyle.h"
#include "UI/Brand/VelmoraBrand.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>

namespace vrell {

int runGallery(int &argc, char **argv, const char *toolName, const std::function<bool(const QDir &)> &render)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Drawn as the application draws itself.
    QApplication::setStyle(new BrandStyle);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the PNGs."), QStringLiteral("DIR")});
    parser.addHelpOption();
    parser.process(application);
    if (!parser.isSet(QStringLiteral("out"))) {
        std::fprintf(stderr, "usage: %s --out DIR\n", toolName);
        return 2;
    }
    const QDir out(parser.value(QStringLiteral("out")));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "%s: cannot create the output folder\n", toolName);
        return 1;
    }
    // Each appearance in a folder of its own, under the application's
    // palettes for it.
    const struct {
        QString name;
        QPalette palette;
    } appearances[] = {
        {QStringLiteral("light"), VelmoraBrand::withBrandColours(QApplication::style()->standardPalette())},
        {QStringLiteral("dark"), VelmoraBrand::darkPalette()},
    };
    bool rendered = true;
    for (const auto &appearance : appearances) {
        VelmoraBrand::setApplicationPalette(appearance.palette);
        rendered = out.mkpath(appearance.name) && render(QDir(out.filePath(appearance.name))) && rendered;
    }
    if (!rendered) {
        std::fprintf(stderr, "%s: an image could not be written\n", toolName);
        return 1;
    }
    return 0;
}

void settleEvents()
{
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

bool saveView(QWidget &view, const QSize &size, const QDir &out, const QString &name)
{
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(size);
    view.show();
    // Lets the layouts settle and what was replaced go, as the event loop
    // would on screen.
    settleEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settleEvents();
    return saveWhole(view, size, out, name);
}

namespace {

// How much more height the page scrollers of `view` need to show their pages whole.
int hiddenHeight(const QWidget &view)
{
    int hidden = 0;
    for (const QScrollArea *scroll : view.findChildren<QScrollArea *>()) {
        // The outermost ones: a page's own lists scroll within it.
        bool outermost = true;
        for (const QWidget *parent = scroll->parentWidget(); parent && parent != &view; parent = parent->parentWidget())
            outermost = outermost && !qobject_cast<const QScrollArea *>(parent);
        if (outermost && scroll->isVisibleTo(&view) && scroll->widget())
            hidden = std::max(hidden, scroll->widget()->height() - scroll->viewport()->height());
    }
    return hidden;
}

} // namespace

bool saveWhole(QWidget &view, const QSize &size, const QDir &out, const QString &name)
{
    // A page's wrapped texts grow no taller as the window grows; a few turns
    // find the height at which nothing is left to scroll.
    constexpr int turns = 6;
    QSize whole = size;
    view.resize(whole);
    settleEvents();
    for (int turn = 0; turn < turns; ++turn) {
        const int hidden = hiddenHeight(view);
        if (hidden <= 0)
            break;
        whole.rheight() += hidden;
        view.resize(whole);
        settleEvents();
    }
    if (hiddenHeight(view) > 0) {
        std::fprintf(stderr, "%s: still scrolls at %d points\n", qPrintable(name), whole.height());
        return false;
    }
    return savePicture(view, whole, out, name);
}

bool savePicture(QWidget &view, const QSize &size, const QDir &out, const QString &name)
{
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(view.palette().color(QPalette::Window));
    QPainter painter(&image);
    view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image.save(out.filePath(name + QStringLiteral(".png")));
}

} // namespace vrell
