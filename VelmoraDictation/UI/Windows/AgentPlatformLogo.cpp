/*
 * Renders an agent's SVG logo and paints it in the palette's text colour. Each paint loads the
 * image afresh at the screen's pixel density, so a changed palette or density shows at the next
 * repaint.
 */
#include "AgentPlatformLogo.h"

#include "UI/Brand/VelmoraBrand.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace vrell {

AgentPlatformLogo::AgentPlatformLogo(AgentPlatform platform, QWidget *parent)
    : QWidget(parent)
    , m_platform(platform)
{
    setFixedSize(size, size);
    setAccessibleName({});
}

std::optional<QString> AgentPlatformLogo::resourcePath(AgentPlatform platform)
{
    const QString path = QStringLiteral(":/AgentLogos/") + rawValue(platform) + QStringLiteral(".svg");
    return QFile::exists(path) ? std::optional(path) : std::nullopt;
}

QImage AgentPlatformLogo::image(AgentPlatform platform, int side)
{
    const std::optional<QString> path = resourcePath(platform);
    if (!path)
        return {};
    QSvgRenderer renderer(*path);
    if (!renderer.isValid())
        return {};
    QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fits the artwork without distortion and centres it: a 48 by 24 view box on side 24 becomes
    // 24 by 12, starting at y = 6.
    QSizeF fitted = renderer.viewBoxF().size();
    fitted.scale(side, side, Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(QPointF((side - fitted.width()) / 2, (side - fitted.height()) / 2), fitted));
    return mask;
}

void AgentPlatformLogo::paintEvent(QPaintEvent *)
{
    const qreal scale = devicePixelRatioF();
    QImage logo = image(m_platform, qRound(size * scale));
    if (logo.isNull())
        return;
    // Only the artwork's shape is used: it takes the text colour.
    {
        QPainter tint(&logo);
        // SourceIn keeps the logo's alpha and replaces its colours. The block ends this painter
        // before the image is drawn.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(logo.rect(), VelmoraBrand::primary(palette()));
    }
    logo.setDevicePixelRatio(scale);
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), logo);
}

} // namespace vrell
