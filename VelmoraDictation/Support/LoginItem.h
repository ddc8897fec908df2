#pragma once

namespace vrell {

class LoginItemRegistry;

// Starts the application when the user logs in, or stops doing so. The
// settings window keeps the "launchAtLogin" setting in step with what succeeded.
class LoginItem {
public:
    // `registry` must outlive the login item.
    explicit LoginItem(LoginItemRegistry &registry);

    // Whether the change succeeded; never throws, no other effect.
    bool setEnabled(bool enabled);
    // What the desktop will actually do at the next login.
    bool isEnabled() const;

private:
    LoginItemRegistry &m_registry;
};

} // namespace vrell
