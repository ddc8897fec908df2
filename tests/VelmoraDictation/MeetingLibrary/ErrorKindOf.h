#pragma once

#include <functional>
#include <optional>

namespace vrell::testing {

// The kind of the `Error` a call throws, or nothing when it throws none.
template <typename Error> std::optional<typename Error::Kind> errorKindOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Error &error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace vrell::testing
