/*
 * Turns events and attendees read from the calendar store into the snapshots that meetings keep.
 * Building a snapshot uses the other functions here: the start time's text becomes part of the id,
 * and each attendee is converted in turn. An e-mail address or URL that cannot be decoded or
 * parsed leaves its own field empty and does not fail the event.
 */
#include "CalendarEventSnapshots.h"

#include <QByteArray>
#include <QUrl>
#include <charconv>
#include <cmath>

namespace vrell::CalendarEventSnapshots {
namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Strict percent-decoding: a stray "%" or bytes that are not UTF-8 fail.
std::optional<QString> percentDecoded(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%')
            continue;
        // "%4" at the end fails because i + 2 reaches the size, and "%zz" fails the digit test.
        if (i + 2 >= bytes.size() || !isHexDigit(bytes[i + 1]) || !isHexDigit(bytes[i + 2]))
            return std::nullopt;
        i += 2;
    }
    const QByteArray decoded = QByteArray::fromPercentEncoding(bytes);
    QString result = QString::fromUtf8(decoded);
    // fromUtf8 puts replacement characters in place of bad bytes, so the byte from "%FF" does not
    // encode back to itself and the text is refused.
    if (result.toUtf8() != decoded)
        return std::nullopt;
    return result;
}

} // namespace

QString dateText(double secondsSinceReference)
{
    // Infinity and NaN leave early, or ".0" would be added to their names below.
    if (!std::isfinite(secondsSinceReference))
        return QString::number(secondsSinceReference);
    // Fixed notation has no exponent: the largest double takes 309 digits and the tiniest ones
    // over 320 characters, which 400 holds along with a sign.
    char buffer[400];
    const auto written = std::to_chars(std::begin(buffer), std::end(buffer), secondsSinceReference,
                                       std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, written.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

CalendarAttendee attendeeOf(const CalendarStoreAttendee &attendee)
{
    CalendarAttendee result;
    result.id = attendee.address;
    result.name = attendee.name;
    if (attendee.address.left(7).compare(QLatin1String("mailto:"), Qt::CaseInsensitive) == 0)
        result.email = percentDecoded(attendee.address.mid(7));
    result.isCurrentUser = attendee.isCurrentUser;
    return result;
}

CalendarEventSnapshot of(const CalendarStoreEvent &event)
{
    CalendarEventSnapshot snapshot;
    snapshot.id = event.calendarID + QLatin1Char(':') + event.eventID + QLatin1Char(':') + dateText(event.start);
    snapshot.calendarID = event.calendarID;
    snapshot.title = event.title.value_or(QStringLiteral("Untitled event"));
    snapshot.startDate = event.start;
    snapshot.endDate = event.end;
    for (const CalendarStoreAttendee &attendee : event.attendees)
        snapshot.attendees.append(attendeeOf(attendee));
    snapshot.location = event.location;
    // Whoever wrote the invitation chose the text: one that is no URL is
    // left out, since the meeting's record could not keep it.
    if (event.url) {
        if (const QUrl url(*event.url); url.isValid())
            snapshot.url = url;
    }
    return snapshot;
}

} // namespace vrell::CalendarEventSnapshots
