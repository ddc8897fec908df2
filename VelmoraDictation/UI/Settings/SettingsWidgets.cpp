/*
 * Builds the widgets, icons and page frame that the settings panes share, and runs the tasks they
 * set off. headedPage lays out a scrolling column and hands back its layout for a pane to fill.
 * clear empties such a layout, and RebuiltBox::rebuild relies on it before calling its builder
 * again, so old and new content never mix. start passes a task to finish, a coroutine that owns
 * the task until it ends.
 */
#include "SettingsWidgets.h"

#include "UI/Brand/BrandText.h"
#include "UI/Brand/PhosphorImages.h"
#include "UI/Brand/WorkspaceHeader.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vrell {

namespace SettingsWidgets {

QLabel *text(const QString &text, VelmoraBrand::TextStyle style, bool secondary, QWidget *parent)
{
    return brandLabel(text, VelmoraBrand::font(style), secondary, parent);
}

QString plainToolTip(const QString &text)
{
    // Escaping turns "<b>" into "&lt;b&gt;", and the pre style keeps line breaks and runs of
    // spaces.
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

void setForeground(QLabel &label, const QColor &colour)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    setLineColour(*line);
    return line;
}

QIcon glyphIcon(PhosphorGlyph glyph, PhosphorWeight weight, int size, const QColor &colour)
{
    QIcon icon;
    // Draws the glyph once per scale so it stays sharp on dense screens: size 16 gives pixmaps of
    // 16 and 32 pixels, both painted in the same 16-point coordinates because the device pixel
    // ratio does the scaling.
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        PhosphorImages::paint(painter, QRectF(0, 0, size, size), glyph, weight, colour);
        // The painter has to release the pixmap before the icon takes its copy.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void setLineColour(QFrame &line)
{
    // A plain QFrame line is drawn in the WindowText colour, so the border colour goes into that
    // role.
    VelmoraBrand::deriveRole(line, QPalette::WindowText, &VelmoraBrand::border);
}

QVBoxLayout &headedPage(QWidget &owner, const QString &title, const QString &subtitle)
{
    auto *outer = new QVBoxLayout(&owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(&owner);
    scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the content as wide as the viewport, so labels wrap; with the horizontal bar off,
    // wider content could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignTop);
    // QScrollArea expects the widget's layout to be in place already, so this follows the creation
    // of the column.
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    column->addWidget(new WorkspaceHeader(title, subtitle, content));
    return *column;
}

void clear(QBoxLayout &layout)
{
    while (QLayoutItem *item = layout.takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Detached at once, because deleteLater leaves the widget alive for now and
            // RebuiltBox::rebuild would still find it among its children.
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (auto *inner = qobject_cast<QBoxLayout *>(item->layout())) {
            clear(*inner);
        }
        // For a widget this frees just the item around it; for a nested box the item is the layout
        // itself, emptied above.
        delete item;
    }
}

namespace {

// Takes the task by value, so the coroutine frame keeps it alive across the wait after start has
// returned.
QCoro::Task<void> finish(QCoro::Task<void> task)
{
    try {
        co_await task;
    } catch (const std::exception &) {
        // The owner has published the failure.
    }
}

} // namespace

void start(QCoro::Task<void> task)
{
    finish(std::move(task));
}

} // namespace SettingsWidgets

RebuiltBox::RebuiltBox(Builder build, QWidget *parent)
    : QWidget(parent)
    , m_build(std::move(build))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    // The builder already runs during construction, so whatever it captures must be ready by then.
    rebuild();
}

void RebuiltBox::rebuild()
{
    SettingsWidgets::clear(*m_layout);
    m_build(*m_layout, *this);
    // Children added to a box on screen would otherwise show only in a
    // later turn of the event loop.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // The attribute marks a child the builder has shown or hidden itself; skipping it keeps a
        // deliberately hidden child hidden.
        if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
            child->show();
    }
}

} // namespace vrell
