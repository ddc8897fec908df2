#pragma once

#include "Platform/DesktopAppearance.h"

namespace vrell::testing {

// Test double of the desktop's colour-scheme preference: tells the scheme
// it is given.
class FakeDesktopAppearance final : public DesktopAppearance {
public:
    explicit FakeDesktopAppearance(ColorScheme scheme = ColorScheme::noPreference)
        : m_scheme(scheme)
    {
    }

    ColorScheme colorScheme() const override { return m_scheme; }

    void change(ColorScheme scheme)
    {
        m_scheme = scheme;
        emit changed();
    }

private:
    ColorScheme m_scheme;
};

} // namespace vrell::testing
