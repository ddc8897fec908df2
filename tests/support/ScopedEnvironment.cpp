/*
 * Records a variable's state the first time a test touches it, and writes the recorded states back
 * on destruction.
 */
#include "ScopedEnvironment.h"

#include <QtGlobal>
#include <algorithm>

namespace vrell::testing {

ScopedEnvironment::~ScopedEnvironment()
{
    for (const auto &[name, value] : m_earlier) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

void ScopedEnvironment::set(const char *name, const QByteArray &value)
{
    preserve(name);
    qputenv(name, value);
}

void ScopedEnvironment::unset(const char *name)
{
    preserve(name);
    qunsetenv(name);
}

void ScopedEnvironment::preserve(const char *name)
{
    // A second entry for the same name would record the test's own value and, restored later in
    // the destructor's loop, would overwrite the original one.
    const bool known = std::ranges::any_of(m_earlier, [&](const auto &entry) { return entry.first == name; });
    if (!known)
        m_earlier.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
}

} // namespace vrell::testing
