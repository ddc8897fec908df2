#pragma once

#include "UI/Windows/OnboardingView.h"
#include "WaitForEvent.h"

#include <QPushButton>
#include <QTest>

namespace vrell::testing {

// Presses the first-run setup's primary button until it finishes, waiting
// for each step to allow it (the agent integrations read the agents first).
// Whether every press was allowed; run it with HOME in a temporary folder.
inline bool finishOnboarding(OnboardingView &view)
{
    for (int press = 0; press < OnboardingView::stepCount; ++press) {
        if (!vrell::testing::waitWithin([&view] { return view.primaryButton()->isEnabled(); }, 20000))
            return false;
        const bool last = view.step() == OnboardingView::Step::tryIt;
        view.primaryButton()->click();
        if (last)
            return true;
    }
    return false;
}

} // namespace vrell::testing
