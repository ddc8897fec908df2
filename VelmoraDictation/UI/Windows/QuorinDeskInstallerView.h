#pragma once

#include <QWidget>
#include <functional>

namespace vrell {

class QuorinDeskInstaller;
class RebuiltBox;

// The block that offers quorinDesk's public installer: the check, the
// verified offer and its download link, drawn from the installer model.
// The offer is asked for only while `eligible` and `canPresent` allow it
// and the application is active.
class QuorinDeskInstallerView final : public QWidget {
    Q_OBJECT

public:
    // `installer` must outlive the view.
    QuorinDeskInstallerView(QuorinDeskInstaller &installer, std::function<bool()> eligible,
                            std::function<bool()> canPresent, QWidget *parent = nullptr);

private:
    bool isEligible() const;

    QuorinDeskInstaller &m_installer;
    std::function<bool()> m_eligible;
    std::function<bool()> m_canPresent;
    RebuiltBox *m_box;
};

} // namespace vrell
