#pragma once

#include <QWidget>

namespace vrell {

// The 28-point mark beside the 16-point wordmark, read as "Velmora Vrell".
class VelmoraVrellTitle final : public QWidget {
    Q_OBJECT

public:
    explicit VelmoraVrellTitle(QWidget *parent = nullptr);
};

} // namespace vrell
