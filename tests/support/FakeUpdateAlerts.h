#pragma once

#include "UI/Windows/UpdatePrompt.h"

#include <QList>

namespace vrell::testing {

// Test double of the modal alerts: remembers each alert and answers with
// the button the test picked.
class FakeUpdateAlerts final : public UpdateAlerts {
public:
    bool hasModalWindow() const override { return modalWindow; }
    int run(const UpdateAlert &alert) override
    {
        shown.append(alert);
        if (whileShowing)
            whileShowing();
        return answer;
    }

    bool modalWindow = false;
    int answer = 0;
    std::function<void()> whileShowing;
    QList<UpdateAlert> shown;
};

} // namespace vrell::testing
