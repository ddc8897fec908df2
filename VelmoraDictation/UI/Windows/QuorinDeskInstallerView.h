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

    // Asks `eligible` again, for the surrounding screen to call when it may
    // have changed: the buttons follow it, and losing it ends the check and
    // the offer.
    void followEligibility();

protected:
    // Going away ends the check and the offer, as do the application turning
    // inactive and quitting.
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool isEligible() const;

    QuorinDeskInstaller &m_installer;
    std::function<bool()> m_eligible;
    std::function<bool()> m_canPresent;
    RebuiltBox *m_box;
    bool m_wasEligible = false;
};

} // namespace vrell
