/*
 * Turns a failure into the text shown to the user, reading what() as UTF-8.
 */
#include "MeetingNotesTexts.h"

#include "CancellationToken.h"

namespace vrell::MeetingNotesTexts {

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Must hold an exception, as rethrowing a null pointer is undefined. Anything not derived from
// std::exception gives an empty string.
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        return describe(failure);
    } catch (...) {
        return {};
    }
}

} // namespace vrell::MeetingNotesTexts
