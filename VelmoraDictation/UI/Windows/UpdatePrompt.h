#pragma once

#include "Support/UpdateController.h"

#include <QString>
#include <QStringList>

namespace vrell {

// One alert of the update prompt: what it says and its buttons, first the default.
struct UpdateAlert {
    QString message;
    QString informativeText;
    QStringList buttons;

    friend bool operator==(const UpdateAlert &, const UpdateAlert &) = default;
};

namespace UpdatePrompt {

// The alert telling the user about `notice`. `productHost` is the product
// site's host name.
UpdateAlert alertFor(const UpdateController::Notice &notice, const QString &runningVersion, const QString &productHost);
// Shown when the download page could not be opened; `productSite` is the site's address.
UpdateAlert openFailedAlert(const QString &productSite);

} // namespace UpdatePrompt

// Shows alerts modally. The application's is a message box; tests answer
// with a test double.
class UpdateAlerts {
public:
    virtual ~UpdateAlerts() = default;
    // Whether some other modal window is up.
    virtual bool hasModalWindow() const = 0;
    // Runs the alert and returns the index of the chosen button.
    virtual int run(const UpdateAlert &alert) = 0;
};

class MessageBoxUpdateAlerts final : public UpdateAlerts {
public:
    bool hasModalWindow() const override;
    int run(const UpdateAlert &alert) override;
};

} // namespace vrell
