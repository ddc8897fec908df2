#pragma once

namespace vrell {

// Whether the account session currently allows dictation.
class AuthorizationProvider {
public:
    virtual ~AuthorizationProvider() = default;
    virtual bool isAuthorized() const = 0;
};

} // namespace vrell
