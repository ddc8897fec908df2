/*
 * Passes changes to the platform registry, turning its exceptions into false, and asks it for the
 * state each time instead of keeping a copy.
 */
#include "LoginItem.h"

#include "Platform/LoginItemRegistry.h"

#include <exception>

namespace vrell {

LoginItem::LoginItem(LoginItemRegistry &registry)
    : m_registry(registry)
{
}

bool LoginItem::setEnabled(bool enabled)
{
    try {
        if (enabled)
            m_registry.registerApplication();
        else
            m_registry.unregisterApplication();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool LoginItem::isEnabled() const
{
    return m_registry.isRegistered();
}

} // namespace vrell
