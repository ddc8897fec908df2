#pragma once

#include "AgentIntegrations/AgentPlatform.h"

#include <QImage>
#include <QWidget>
#include <optional>

namespace vrell {

// An agent's single-colour logo, 24 by 24 points, drawn in the widget's
// text colour. A missing logo file leaves the space empty.
class AgentPlatformLogo final : public QWidget {
    Q_OBJECT

public:
    static constexpr int size = 24;

    explicit AgentPlatformLogo(AgentPlatform platform, QWidget *parent = nullptr);

    // ":/AgentLogos/<raw value>.svg" when it is there.
    static std::optional<QString> resourcePath(AgentPlatform platform);
    // The logo as a mask of the given side in pixels; a null image when it
    // cannot be loaded.
    static QImage image(AgentPlatform platform, int side);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AgentPlatform m_platform;
};

} // namespace vrell
