#pragma once

#include <QString>
#include <stdexcept>

namespace vrell {

// An error whose text is fixed wording of the application, fit to show the
// user. Each area derives its own error type from it.
class UserFacingError : public std::runtime_error {
public:
    explicit UserFacingError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }

    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace vrell
