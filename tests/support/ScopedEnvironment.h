#pragma once

#include <QByteArray>
#include <optional>
#include <utility>
#include <vector>

namespace vrell::testing {

// Sets and unsets environment variables for as long as it lives, then puts
// each one back as it was before the first change: with its value, empty, or
// unset. Tests in one process then never see each other's settings.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    void set(const char *name, const QByteArray &value);
    void unset(const char *name);
    // Leaves `name` as it is now, to put it back after code under test
    // writes it.
    void preserve(const char *name);

private:
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_earlier;
};

} // namespace vrell::testing
