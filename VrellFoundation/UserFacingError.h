#pragma once

#include <QString>
#include <exception>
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

// The text of an error as the user sees it: the message of a UserFacingError,
// the description of any other exception, nothing for anything else.
inline QString userFacingText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError &failure) {
        return failure.message();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return {};
    }
}

} // namespace vrell
